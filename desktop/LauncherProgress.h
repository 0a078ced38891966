#pragma once

#include "desktop/LauncherThrottle.h"

#include <memory>
#include <string>

class SessionBus;

// Shows the download's progress on the program's launcher icon in docks and
// task managers, through the com.canonical.Unity.LauncherEntry signal they
// listen for (KDE's task manager, GNOME's docks). Signals are broadcast and
// never answered, so nothing here waits; without a bus nothing happens.
class LauncherProgress
{
public:
    LauncherProgress (std::shared_ptr<SessionBus> bus, const std::string& desktopEntryId);

    // fraction 0..1; negative when the total is unknown, which leaves the bar
    // as it is.
    void setProgress (double fraction);

    // Hides the bar; the next setProgress shows it again at once.
    void hide();

    // "application://<id>.desktop", the address docks match against their entries.
    static std::string applicationUri (const std::string& desktopEntryId);

private:
    void publish (double progress, bool visible);

    std::shared_ptr<SessionBus> bus;
    std::string appUri;
    std::string objectPath;
    LauncherThrottle throttle;
    bool shown = false;
};
