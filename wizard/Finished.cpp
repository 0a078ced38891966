/*
 * Turns the download's outcome into the last page's title, message and buttons. The outcome is
 * held by reference and read afresh by updateUI, which sets the texts, sizes the buttons to them
 * and then lays the page out again. A success names the file and how it was checked; a failure or
 * a cancellation gets an explanation and a Try Again button. Open Folder depends on what exists on
 * disk at the moment of asking, so its visibility can change between two updates.
 */
#include "wizard/Finished.h"

#include "model/InstallerModel.h"
#include "wizard/PageText.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int descriptionHeight = 192;
constexpr int buttonTextPadding = 16;
constexpr int minimumButtonWidth = 72;
} // namespace

Finished::Finished (InstallerModel& modelToUse, const DownloadOutcome& outcomeToShow, FolderOpener openFolder)
    : model (modelToUse), outcome (outcomeToShow), openFolderOnDesktop (std::move (openFolder))
{
    // Must come before addPageComponents, which runs the layout: the layout takes the message's
    // height from the label itself.
    descriptionLabel.setSize (descriptionLabel.getWidth(), descriptionHeight);
    addPageComponents();
    // addPageComponents has just made it visible; updateUI shows it again unless the download
    // succeeded.
    backButton.setVisible (false);
    resized();
}

Finished::~Finished() = default;

void Finished::openFolder()
{
    if (auto item = itemToShow(); item.has_value() && openFolderOnDesktop)
        openFolderOnDesktop (*item);
}

bool Finished::downloaded() const
{
    return outcome.kind == DownloadOutcome::Kind::succeeded;
}

bool Finished::canGoBack()
{
    // The Back button's click handler in InstallerPage asks this before it calls onBack.
    return ! downloaded();
}

std::optional<juce::File> Finished::folderToOpen (const juce::File& installerFile)
{
    if (installerFile.isDirectory())
        return installerFile;

    // Only the parent has to exist: /home/me/Downloads/setup.run gives /home/me/Downloads even
    // when setup.run has since been deleted. An empty path gives no folder.
    const auto parent = installerFile.getParentDirectory();

    if (installerFile.getFullPathName().isNotEmpty() && parent.isDirectory())
        return parent;

    return std::nullopt;
}

std::optional<juce::File> Finished::folderForOutcome() const
{
    if (downloaded())
        return folderToOpen (outcome.installerFile);

    if (outcome.folder.isDirectory())
        return outcome.folder;

    return std::nullopt;
}

std::optional<juce::File> Finished::itemToShow() const
{
    // When the downloaded file has been moved or deleted since, its folder is opened instead.
    if (downloaded() && outcome.installerFile.existsAsFile())
        return outcome.installerFile;

    return folderForOutcome();
}

juce::StringArray Finished::failureExplanation() const
{
    if (outcome.kind == DownloadOutcome::Kind::cancelled)
        return { TRANS ("The download was cancelled.") };

    juce::StringArray lines;

    // The network state is the one at the time the text is built, not at the time of the failure,
    // so a later update can word the same failure differently.
    const auto cause = outcome.failure.has_value() ? failureCauseOf (*outcome.failure, model.getSession().getNetworkState().available)
                                                   : FailureCause {};

    if (cause.kind == FailureKind::other)
        lines.add (TRANS ("Other error"));

    lines.add (failureSentence (cause));

    if (outcome.failure.has_value())
    {
        lines.add ({});
        lines.add (errorDetailsLine (*outcome.failure));
    }

    return lines;
}

juce::String Finished::digestSentence() const
{
    const auto name = juce::String (digestName (outcome.checkedDigest));

    // A digest that came over plain http vouches for nothing: any box on the
    // way could have sent its own file with a digest to match.
    switch (outcome.checkedDigest)
    {
        case DigestAlgorithm::sha256:
        case DigestAlgorithm::sha512:
            // Only a SHA-2 digest that came over HTTPS earns the word "verified"; over plain HTTP
            // it gets the same checksum wording as MD5 and CRC32C, which keep that wording even
            // over HTTPS.
            if (outcome.digestOverHttps)
                return TRANS ("The installer is verified: it matches the download server's {Digest} digest.").replace ("{Digest}", name);

            return TRANS ("The installer was checked against the download server's {Digest} checksum.").replace ("{Digest}", name);
        case DigestAlgorithm::md5:
        case DigestAlgorithm::crc32c:
            return TRANS ("The installer was checked against the download server's {Digest} checksum.").replace ("{Digest}", name);
        case DigestAlgorithm::none:
            break;
    }

    return {};
}

juce::String Finished::titleText() const
{
    return downloaded() ? TRANS ("Downloading Success") : TRANS ("Installation Failed");
}

juce::String Finished::messageText() const
{
    juce::StringArray lines;

    if (downloaded())
    {
        lines.add (translateWithProduct ("{ProductName} installer is successfully downloaded to your computer.", model.getProductName()));
        lines.add (TRANS ("Please run the installer manually."));

        if (const auto digest = digestSentence(); digest.isNotEmpty())
            lines.add (digest);

        if (! outcome.executable)
            lines.add (TRANS ("The installer could not be marked executable: please mark it executable before you run it."));
    }
    else
    {
        lines.add (translateWithProduct ("Failed to download {ProductName}", model.getProductName()));
        lines.addArray (failureExplanation());
    }

    lines.add ({});

    if (downloaded())
    {
        // The path goes in after the product name, so a folder whose name happens to contain
        // {ProductName} is still shown as it is.
        lines.add (translateWithProduct ("{ProductName} installer has been downloaded to: {Path}", model.getProductName())
                       .replace ("{Path}", outcome.installerFile.getFullPathName()));
        lines.add ({});
    }

    // The same test decides in updateUI whether the button shows, so that the message does not
    // point to a hidden button.
    if (folderForOutcome().has_value())
        lines.add (TRANS ("Press Open Folder to open the installer file location."));

    juce::String text;

    for (const auto& line : lines)
        text << line << "\n";

    return text;
}

// Stores the width for the next resized() and leaves the button's bounds alone. The text must be
// set first. A text 40.3 wide needs 41 + 16 = 57 and gets the minimum of 72; one 80.2 wide gets 81
// + 16 = 97.
void Finished::fitButtonToText (PageButton& button, int& width)
{
    const auto font = getLookAndFeel().getTextButtonFont (button, button.getHeight());
    const auto textWidth = static_cast<int> (std::ceil (font.getStringWidthFloat (button.getButtonText())));
    width = juce::jmax (minimumButtonWidth, textWidth + buttonTextPadding);
}

void Finished::updateUI()
{
    // Goes first because it labels the buttons "Next" and "Back"; the texts below replace those.
    InstallerPage::updateUI();

    nextButton.setVisible (folderForOutcome().has_value());
    nextButton.setButtonText (TRANS ("Open Folder"));
    // Replaces the handler InstallerPage installed, so this button no longer goes through
    // canGoNext and onNext.
    nextButton.onClick = [this] { openFolder(); };
    fitButtonToText (nextButton, nextButtonWidth);

    backButton.setVisible (! downloaded());
    backButton.setButtonText (TRANS ("Try Again"));
    fitButtonToText (backButton, backButtonWidth);

    descriptionLabel.setText (messageText(), juce::dontSendNotification);
    titleLabel.setText (titleText(), juce::dontSendNotification);

    // Applies the button widths computed above, which have no effect until the layout runs.
    resized();

    // Focus goes to Open Folder first, then to Try Again, and stays where it is when neither is
    // visible.
    if (isShowing())
    {
        if (nextButton.isVisible())
            nextButton.grabKeyboardFocus();
        else if (backButton.isVisible())
            backButton.grabKeyboardFocus();
    }
}
