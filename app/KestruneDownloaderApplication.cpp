#include "app/KestruneDownloaderApplication.h"

#include "app/DesktopWiring.h"
#include "theme/Appearance.h"
#include "theme/WizardIcons.h"

namespace
{
constexpr int shutdownGraceMs = 2000;
} // namespace

kestrunedownloaderApplication::~kestrunedownloaderApplication() = default;

const juce::String kestrunedownloaderApplication::getApplicationName()
{
    return "kestrune-downloader";
}

const juce::String kestrunedownloaderApplication::getApplicationVersion()
{
    return KESTRUNE_VERSION;
}

bool kestrunedownloaderApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void kestrunedownloaderApplication::initialise (const juce::String&)
{
    // Tasks asked for now (the update-info request, the network watch) start
    // once the window has been drawn: until then every core is needed for the
    // first frame.
    tasks.hold();
    // The typeface must be in place before anything is measured or drawn, and
    // the icons take the theme's colours, so the order matters.
    setUpAppearance (theme);
    model = std::make_unique<InstallerModel> (loadWizardIcons(), tasks, ServiceEndpoints());
    network = std::make_unique<NetworkWatch> (tasks, [this] (NetworkState state) { model->getSession().networkChanged (state); });
    model->getSession().setNetworkGate (network->gate());
    // The download hears of sleep through the network gate, at once and
    // before logind may go on; the pages through the session. The wait stays
    // below logind's default limit on a delay lock (5 s).
    sleep = std::make_unique<SleepWatch> (tasks, [this] (bool asleep) { model->getSession().sleepChanged (asleep); },
                                          network->sleepPreparation (std::chrono::seconds (3)));
    // The session bus is opened at the first download report, not here.
    desktop = std::make_unique<DownloadAnnouncer> (tasks);
    fileManager = std::make_unique<FileManager> (tasks, folderOpener);
    // Open Folder shows the installer, or the folder after a failure, in the file manager.
    mainComponent = std::make_unique<MainComponent> (*model, [this] (const juce::File& item) { fileManager->show (item); });
    desktopWiring = std::make_unique<DesktopWiring> (model->getSession(), *desktop,
                                                     [this] { return mainWindow != nullptr && mainWindow->isActiveWindow(); });
    folderChooser = connectFolderChooser (*mainComponent, tasks);
    // Before the window, so that it opens at the desktop's scale.
    scale = std::make_unique<FractionalScale>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), *mainComponent);
    mainWindow->afterFirstFrame = [this] { startBackgroundWork(); };
    // A system that asks the program to end gets what closing the window gets.
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
}

void kestrunedownloaderApplication::startBackgroundWork()
{
    tasks.release();
    // Finds the accessibility bus on a thread of its own; until a screen
    // reader's bus answers, it reads nothing.
    accessibility = std::make_unique<AccessibilityBridge> (getApplicationName());
}

void kestrunedownloaderApplication::shutdown()
{
    accessibility.reset();
    quitSignals.reset();
    mainWindow.reset();
    scale.reset();
    mainComponent.reset();
    // A download still running leaves the launcher with the wiring; what the
    // bus has queued is written out with the announcer.
    desktopWiring.reset();
    fileManager.reset();
    folderChooser.reset();
    desktop.reset();
    // The watches run until cancelled; the sleep watch tells the network
    // watch and the session, so it goes before both.
    sleep.reset();
    network.reset();
    model.reset();

    // Letting go of the watches, the pages and the model cancelled their
    // tasks, which stop at once; a download still has to remove the partial
    // file it was writing under the installer's name, and a worker still
    // inside curl when the process exits can crash as the TLS library is torn
    // down. The window is already gone, so the wait is invisible, and it is
    // bounded.
    tasks.waitUntilNoneRuns (shutdownGraceMs);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void kestrunedownloaderApplication::anotherInstanceStarted (const juce::String&)
{
}

void kestrunedownloaderApplication::systemRequestedQuit()
{
    quit();
}
