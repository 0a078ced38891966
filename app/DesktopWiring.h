#pragma once

#include <functional>

class DesktopOpener;
class DownloadAnnouncer;
class MainComponent;

// Hands the main component's download reports to the desktop: progress to the
// launcher icon, and the end to a notification while windowIsActive() says
// the user is looking elsewhere. The announcer must outlive the component.
void connectToDesktop (MainComponent& main, DownloadAnnouncer& announcer, std::function<bool()> windowIsActive);

// Open Folder on the Finished page hands the folder to opener, which must
// outlive the component.
void connectFolderOpener (MainComponent& main, DesktopOpener& opener);
