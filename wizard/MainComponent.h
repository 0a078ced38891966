#pragma once

#include "model/InstallerSession.h"
#include "wizard/Downloading.h"
#include "wizard/Finished.h"
#include "wizard/InstallerPage.h"
#include "wizard/Welcome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class InstallerModel;

// The window's content: the header band with the logo and the page area that
// shows one wizard page at a time. It builds the pages on the model it is
// given, hands what they report to the model's session and shows the page
// that fits the session's state: this is where the wizard is wired.
class MainComponent : public juce::Component, private InstallerSession::Listener
{
public:
    static constexpr int headerHeight = 44;

    // Open Folder on the Finished page hands its folder to openFolder.
    MainComponent (InstallerModel& model, Finished::FolderOpener openFolder = {});
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // From the Welcome page: asks the session to download, and the session's
    // change moves on once the download runs.
    void showNextPage();
    void showPreviousPage();

    // After a failed download: the session downloads again into the same folder.
    void tryAgain();

    // The pages in their order, the one showing and its place in that order.
    const std::vector<InstallerPage*>& getPages() const { return pages; }
    InstallerPage* currentPage() const;
    std::uint64_t getCurrentPageIndex() const { return currentIndex; }
    Welcome& getWelcome() { return *welcome; }
    Downloading& getDownloading() { return *downloading; }
    Finished& getFinished() { return *finished; }

private:
    // Declared first: the pages hold references to it.
    InstallerModel& model;
    std::unique_ptr<Welcome> welcome;
    std::unique_ptr<Downloading> downloading;
    std::unique_ptr<Finished> finished;
    std::vector<InstallerPage*> pages;
    std::uint64_t currentIndex = 0;

    void installerSessionChanged() override;
    void showPage (std::uint64_t index);
    void languageChosen (const LanguageEntry& entry);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
