#pragma once

#include "accessibility/AccessibilityBridge.h"
#include "app/DesktopWiring.h"
#include "app/FractionalScale.h"
#include "app/MainWindow.h"
#include "async/TaskRunner.h"
#include "app/QuitSignals.h"
#include "desktop/DesktopOpener.h"
#include "desktop/DownloadAnnouncer.h"
#include "desktop/FileManager.h"
#include "desktop/PortalFolderChooser.h"
#include "desktop/SleepWatch.h"
#include "model/InstallerModel.h"
#include "service/computer/NetworkWatch.h"
#include "theme/CorvaneTheme.h"
#include "wizard/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class kestrunedownloaderApplication : public juce::JUCEApplication
{
public:
    kestrunedownloaderApplication() = default;
    ~kestrunedownloaderApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    // What the first frame does not need: the held tasks and the accessibility bridge.
    void startBackgroundWork();

    // The threads of the program, and who owns each (everything else, all UI
    // and model state, lives on the message thread, the process's main one):
    // - one per task of this runner: the update-info requests, the download's
    //   attempts, the network watch, the sleep watch and the desktop's session
    //   bus (service/, desktop/); each ends when its task is cancelled, and
    //   shutdown() gives them a bounded moment to do so;
    // - two a download starts for its piece, the write-back and the hash
    //   (service/download/BackgroundWriteBack, BackgroundHash): owned by the
    //   piece and joined when it goes;
    // - the name look-ups of a connection (service/transport/NameLookups), one
    //   per address family: detached, each ends with its system look-up and
    //   its answer is kept only while someone waits for it;
    // - the AT-SPI server's bus thread (accessibility/AtspiServer): owned by
    //   the accessibility bridge, joined when it goes;
    // - at start-up only, the font's opening (theme/Appearance), joined before
    //   anything is drawn;
    // - JUCE's timer thread and GIO's own workers, which their libraries own.
    CorvaneTheme theme;
    DesktopOpener folderOpener;
    TaskRunner tasks;
    // Made in this order at start-up and let go in the reverse one by shutdown().
    std::unique_ptr<InstallerModel> model;
    std::unique_ptr<NetworkWatch> network;
    std::unique_ptr<SleepWatch> sleep;
    std::unique_ptr<DownloadAnnouncer> desktop;
    std::unique_ptr<DesktopWiring> desktopWiring;
    std::unique_ptr<FileManager> fileManager;
    std::unique_ptr<PortalFolderChooser> folderChooser;
    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<FractionalScale> scale;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<AccessibilityBridge> accessibility;
    std::unique_ptr<QuitSignals> quitSignals;
};
