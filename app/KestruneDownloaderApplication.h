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

    CorvaneTheme theme;
    DesktopOpener folderOpener;
    // Every worker thread the program starts is started by this one runner.
    TaskRunner tasks;
    // Made in this order at start-up and destroyed in the reverse one.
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
