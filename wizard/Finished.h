#pragma once

#include "model/DownloadOutcome.h"
#include "wizard/InstallerPage.h"

#include <functional>
#include <optional>

class InstallerModel;

// The last page: the outcome of the download, Open Folder, and after a
// failure Try Again in the Back slot (reported through onBack).
class Finished : public InstallerPage
{
public:
    // Shows a folder, or the installer selected in its folder, in the desktop's file manager.
    using FolderOpener = std::function<void (const juce::File&)>;

    // Shows outcome, which must outlive the page (the session's, in the
    // wizard); Open Folder hands what it shows (see itemToShow) to openFolder
    // (the application's file manager; an empty one opens nothing).
    Finished (InstallerModel& model, const DownloadOutcome& outcome, FolderOpener openFolder = {});
    ~Finished() override;

    bool canGoBack() override;
    void updateUI() override;

    // The folder Open Folder shows for an installer file: never the file itself.
    static std::optional<juce::File> folderToOpen (const juce::File& installerFile);

    // The folder Open Folder shows for the outcome: the installer's
    // folder after a success, the destination folder after a failure; none
    // when that folder does not exist (the button is hidden then).
    std::optional<juce::File> folderForOutcome() const;

    // What Open Folder hands to the desktop: the installer after a success
    // (shown selected in its folder), else the folder above.
    std::optional<juce::File> itemToShow() const;

    // The message lines for the outcome, and its title.
    juce::String messageText() const;
    juce::String titleText() const;
    // After a success, what the installer was checked against: a verified
    // SHA-2 digest, or a checksum (MD5, CRC32C) that only catches accidents.
    juce::String digestSentence() const;

private:
    void openFolder();
    bool downloaded() const;
    juce::StringArray failureExplanation() const;
    void fitButtonToText (PageButton& button, int& width);

    InstallerModel& model;
    const DownloadOutcome& outcome;
    const FolderOpener openFolderOnDesktop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Finished)
};
