#include "wizard/Welcome.h"

#include "localisation/LangSelect.h"
#include "model/InstallerModel.h"
#include "wizard/MainComponent.h"
#include "wizard/PageText.h"
#include "wizard/PathEditor.h"

namespace
{
constexpr int pathEditorHeight = 32;
constexpr int languageSelectorHeight = 51;
constexpr int busyIndicatorSize = 20;
constexpr int busyIndicatorGap = 10;
} // namespace

Welcome::Welcome()
{
    auto* model = InstallerModel::getInstance();

    backButton.reset();

    auto editor = std::make_unique<PathEditor>();
    editor->setFile (model->destinationFolder);
    editor->setSize (editor->getWidth(), pathEditorHeight);
    editor->onChange = [this, model] (juce::File folder)
    {
        model->destinationFolder = folder;
        requestUpdateUI();
    };
    editor->onChange (editor->file);
    contentComponent = std::move (editor);

    auto selector = std::make_unique<LangSelect>();
    selector->setSize (selector->getWidth(), languageSelectorHeight);
    footerComponent = std::move (selector);

    nextButton->onClick = [this] { nextClicked(); };

    addPageComponents();

    busyIndicator = std::make_unique<BusyIndicator> (model->spinnerIcon.get());
    addChildComponent (busyIndicator.get());
    resized();
}

Welcome::~Welcome() = default;

PathEditor& Welcome::pathEditor() const
{
    return dynamic_cast<PathEditor&> (*contentComponent);
}

LangSelect& Welcome::languageSelector() const
{
    return dynamic_cast<LangSelect&> (*footerComponent);
}

bool Welcome::canGoNext()
{
    return InstallerModel::getInstance()->destinationFolder.getFullPathName().isNotEmpty();
}

void Welcome::nextClicked()
{
    if (! canGoNext())
        return;

    // The main component moves on only once the update info is ready; until
    // then the page waits and moves on by itself (see updateUI).
    advanceWhenReady = true;

    if (auto* main = MainComponent::getInstanceWithoutCreating())
        main->showNextPage();

    requestUpdateUI();
}

void Welcome::visibilityChanged()
{
    if (! isVisible())
    {
        advanceWhenReady = false;
        busyIndicator->setSpinning (false);
    }
}

void Welcome::updateUI()
{
    InstallerPage::updateUI();

    auto* model = InstallerModel::getInstance();
    const auto state = model->getUpdateInfoState();

    if (state == InstallerModel::UpdateInfoState::failed)
        advanceWhenReady = false;

    titleLabel->setText (translateWithProduct ("Welcome to {ProductName}") + "\n", juce::dontSendNotification);
    descriptionLabel->setText (translateWithProduct ("This will download and install {ProductName} to your computer") + "\n",
                               juce::dontSendNotification);
    hintLabel->setText (hintText(), juce::dontSendNotification);
    languageSelector().captionLabel.setText (TRANS ("Language"), juce::dontSendNotification);

    busyIndicator->setSpinning (advanceWhenReady && isVisible() && state == InstallerModel::UpdateInfoState::requesting);

    if (advanceWhenReady && isVisible() && state == InstallerModel::UpdateInfoState::ready && canGoNext())
    {
        advanceWhenReady = false;

        if (auto* main = MainComponent::getInstanceWithoutCreating())
            main->showNextPage();
    }
}

juce::String Welcome::hintText() const
{
    auto* model = InstallerModel::getInstance();
    const auto& folder = model->destinationFolder;

    if (folder.getFullPathName().isEmpty())
        return TRANS ("Please select a location to save downloaded files");

    if (model->getUpdateInfoState() == InstallerModel::UpdateInfoState::failed)
    {
        auto reason = errorMessageOf (model->updateInfoTask.error);
        return TRANS ("Cannot connect to download server") + (reason.isEmpty() ? juce::String() : " (" + reason + ")")
               + "\n" + TRANS ("Please check your Internet connection and try again.");
    }

    if (! folder.hasWriteAccess())
        return TRANS ("This folder seems not to be writable") + "\n" + TRANS ("Please choose another folder.");

    if (! folder.exists())
        return TRANS ("A folder will be created if it does not exist");

    return {};
}

void Welcome::resized()
{
    InstallerPage::resized();

    if (busyIndicator != nullptr && nextButton != nullptr)
    {
        const auto next = nextButton->getBounds();
        busyIndicator->setBounds (next.getX() - busyIndicatorGap - busyIndicatorSize,
                                  next.getCentreY() - busyIndicatorSize / 2,
                                  busyIndicatorSize,
                                  busyIndicatorSize);
    }
}
