#pragma once

#include "model/InstallerSession.h"

#include <functional>
#include <memory>

class DownloadAnnouncer;
class MainComponent;
class PortalFolderChooser;
class TaskRunner;

// Hands the session's download reports to the desktop, whichever page shows:
// progress to the launcher icon, and the end to a notification while
// windowIsActive() says the user is looking elsewhere. The session and the
// announcer must outlive it; a download still running when it goes is
// taken off the launcher.
class DesktopWiring : private InstallerSession::Listener
{
public:
    DesktopWiring (InstallerSession& session, DownloadAnnouncer& announcer, std::function<bool()> windowIsActive);
    ~DesktopWiring() override;

    DesktopWiring (const DesktopWiring&) = delete;
    DesktopWiring& operator= (const DesktopWiring&) = delete;

private:
    void downloadProgressed (double done, double total) override;
    void downloadEnded (const DownloadOutcome& outcome) override;

    InstallerSession& session;
    DownloadAnnouncer& announcer;
    const std::function<bool()> windowIsActive;
    bool showingProgress = false;
};

// Browse on the Welcome page asks the desktop's portal, and the page's own
// chooser where no portal answers. The chooser returned must outlive the
// component.
std::unique_ptr<PortalFolderChooser> connectFolderChooser (MainComponent& main, TaskRunner& tasks);
