/*
 * Puts the installer's first page together and keeps it in step with the model. A folder change
 * goes from the path editor into the model and then asks for a UI update, and updateUI() rebuilds
 * the texts from the model's state. The hint and the spinner both depend on the session, so they
 * change as the update-info request proceeds. The layout starts from the base page's and then
 * adjusts the hint and places the spinner.
 */
#include "wizard/Welcome.h"

#include "model/InstallerModel.h"
#include "wizard/PageText.h"

namespace
{
constexpr int pathEditorHeight = 32;
constexpr int languageSelectorHeight = 51;
constexpr int busyIndicatorSize = 20;
constexpr int busyIndicatorGap = 10;
// Room for the three lines of a failed update-info request.
constexpr int hintHeight = 72;
} // namespace

Welcome::Welcome (InstallerModel& modelToUse)
    : languageSelector (modelToUse.getLanguages(), modelToUse.getCurrentLanguage(), modelToUse.getIcons().globe.get()),
      model (modelToUse),
      busyIndicator (modelToUse.getIcons().spinner.get())
{
    hasBackButton = false;

    pathEditor.setFile (model.getDestinationFolder());
    pathEditor.setSize (pathEditor.getWidth(), pathEditorHeight);
    pathEditor.onChange = [this] (juce::File folder)
    {
        model.chooseDestinationFolder (folder);
        requestUpdateUI();
    };
    // Called once by hand so that the model takes the folder the editor now holds, without waiting
    // for an edit.
    pathEditor.onChange (pathEditor.file);
    pathEditor.textEditor.onReturnKey = [this] { nextButton.triggerClick(); };
    contentComponent = &pathEditor;

    languageSelector.setSize (languageSelector.getWidth(), languageSelectorHeight);
    footerComponent = &languageSelector;

    addPageComponents();

    addChildComponent (busyIndicator);
    // Runs after footerComponent is set, because resized() dereferences it, and gives the spinner
    // its first bounds.
    resized();
}

Welcome::~Welcome() = default;

bool Welcome::canGoNext()
{
    // Only an empty path gives false; a missing or unwritable folder affects just the hint.
    return model.getDestinationFolder().getFullPathName().isNotEmpty();
}

bool Welcome::isWaitingForUpdateInfo() const
{
    return model.getSession().getDownloadPhase() == InstallerSession::DownloadPhase::waiting;
}

void Welcome::visibilityChanged()
{
    // Showing the page does not restart the spinner here; updateUI() does that.
    if (! isVisible())
        busyIndicator.setSpinning (false);
}

void Welcome::updateUI()
{
    InstallerPage::updateUI();

    titleLabel.setText (translateWithProduct ("Welcome to {ProductName}", model.getProductName()) + "\n", juce::dontSendNotification);
    descriptionLabel.setText (translateWithProduct ("This will download and install {ProductName} to your computer", model.getProductName()) + "\n",
                              juce::dontSendNotification);
    hintLabel.setText (hintText(), juce::dontSendNotification);
    languageSelector.captionLabel.setText (TRANS ("Language"), juce::dontSendNotification);
    // What a screen reader names the controls by; the hint is read as the folder field's help.
    languageSelector.languageBox.setTitle (TRANS ("Language"));
    pathEditor.textEditor.setTitle (TRANS ("Choose save location"));
    // Copied from the label, so it must follow the hint's setText above.
    pathEditor.textEditor.setHelpText (hintLabel.getText());

    busyIndicator.setSpinning (isVisible() && isWaitingForUpdateInfo());
}

juce::String Welcome::hintText() const
{
    const auto& folder = model.getDestinationFolder();

    // The first matching problem wins; only when there is none are the notes at the end combined,
    // and they may be empty.
    if (folder.getFullPathName().isEmpty())
        return TRANS ("Please select a location to save downloaded files");

    if (model.getSession().getUpdateInfoState() == InstallerSession::UpdateInfoState::failed)
    {
        const auto cause = model.getSession().getUpdateInfoFailure();
        auto hint = failureSentence (cause);

        if (cause.kind == FailureKind::cannotReach)
            hint = TRANS ("Cannot connect to download server") + "\n" + hint;

        if (const auto& failure = model.getSession().getUpdateInfoError())
            hint << "\n" << errorDetailsLine (*failure);

        return hint;
    }

    // For a folder that does not exist yet, JUCE checks the parent, so a new folder can still
    // reach the note below.
    if (! folder.hasWriteAccess())
        return TRANS ("This folder seems not to be writable") + "\n" + TRANS ("Please choose another folder.");

    juce::StringArray lines;

    if (! folder.exists())
        lines.add (TRANS ("A folder will be created if it does not exist"));

    if (model.getSession().getNetworkState().metered)
    {
        const auto& info = model.getSession().getUpdateInfo();
        // Without update info the size is passed as 0.
        lines.add (meteredNote (info != nullptr ? info->totalSize : 0));
    }

    return lines.joinIntoString ("\n");
}

void Welcome::resized()
{
    InstallerPage::resized();

    const auto hint = hintLabel.getBounds();
    // With the hint at y 200, 24 high, and the footer at 260, room is 60 and so is the height; a
    // footer at 300 gives 100, capped to 72.
    const auto room = juce::jmax (hint.getHeight(), footerComponent->getY() - hint.getY());
    hintLabel.setSize (hint.getWidth(), juce::jmin (hintHeight, room));

    const auto next = nextButton.getBounds();
    busyIndicator.setBounds (next.getX() - busyIndicatorGap - busyIndicatorSize,
                             next.getCentreY() - busyIndicatorSize / 2,
                             busyIndicatorSize,
                             busyIndicatorSize);
}
