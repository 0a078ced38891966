#pragma once

#include "wizard/InstallerPage.h"

#include <functional>
#include <optional>

// The last page: the outcome of the download, and Open Folder.
class Finished : public InstallerPage
{
public:
    Finished();
    ~Finished() override;

    void updateUI() override;

    // The folder Open Folder shows for an installer file: never the file itself.
    static std::optional<juce::File> folderToOpen (const juce::File& installerFile);

    // The message lines for the model's outcome, and its title.
    static juce::String messageText();
    static juce::String titleText();

    std::function<void()> openFolderAction;

    // Hands a folder to the desktop; replaceable so tests need no file manager.
    std::function<void (const juce::File&)> openFolderOnDesktop;
};
