/*
 * Connects the installer session to the desktop's announcements, and the folder button to the
 * portal's dialog. Progress and the end of a download arrive as listener calls and are passed to
 * the announcer, with showingProgress remembering whether a shown progress still has to be
 * cleared.
 */
#include "app/DesktopWiring.h"

#include "desktop/DownloadAnnouncer.h"
#include "desktop/PortalFolderChooser.h"
#include "model/DownloadOutcome.h"
#include "wizard/MainComponent.h"

#include <utility>

DesktopWiring::DesktopWiring (InstallerSession& sessionToWatch, DownloadAnnouncer& announcerToUse, std::function<bool()> isActive)
    : session (sessionToWatch), announcer (announcerToUse), windowIsActive (std::move (isActive))
{
    session.addListener (this);
}

DesktopWiring::~DesktopWiring()
{
    session.removeListener (this);

    // Destroyed in the middle of a download, it would otherwise leave the progress on show with
    // nobody to end it.
    if (showingProgress)
        announcer.cancelled();
}

// With a total of 200, 50 done gives 0.25; a total of 0 gives 0.0 rather than a division by zero.
void DesktopWiring::downloadProgressed (double done, double total)
{
    showingProgress = true;
    // A negative fraction tells the launcher that the total is not known.
    announcer.progress (total < 0.0 ? -1.0 : total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 0.0);
}

void DesktopWiring::downloadEnded (const DownloadOutcome& outcome)
{
    showingProgress = false;

    switch (outcome.kind)
    {
        case DownloadOutcome::Kind::succeeded: announcer.succeeded (outcome.installerFile, windowIsActive()); break;
        case DownloadOutcome::Kind::failed:    announcer.failed (windowIsActive()); break;
        case DownloadOutcome::Kind::cancelled: announcer.cancelled(); break;
        case DownloadOutcome::Kind::none:      break;
    }
}

std::unique_ptr<PortalFolderChooser> connectFolderChooser (MainComponent& main, TaskRunner& tasks)
{
    auto& editor = main.getWelcome().pathEditor;
    // The chooser must receive the editor's present function before it is replaced below;
    // afterwards it would be given the lambda that calls the chooser itself.
    auto chooser = std::make_unique<PortalFolderChooser> (tasks, editor.chooseFolder);

    // The lambda refers to the chooser without owning it, so the caller must keep the returned
    // object for as long as the editor may call this.
    editor.chooseFolder = [&main, &portal = *chooser] (const juce::File& start)
    {
        // The dialog belongs to the program's window, over which it stays.
        auto* window = main.getTopLevelComponent();
        const auto parent = window->isOnDesktop() ? static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (window->getWindowHandle()))
                                                  : 0UL;
        return portal.choose (TRANS ("Choose save location"), start, parent);
    };

    return chooser;
}
