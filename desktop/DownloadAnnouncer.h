#pragma once

#include "desktop/DesktopNotifier.h"
#include "desktop/LauncherProgress.h"

#include <juce_core/juce_core.h>

#include <memory>

class SessionBus;
class TaskRunner;

// Tells the desktop about the download: its progress on the launcher icon
// while it runs, and a notification when it ends while the user is looking
// at another window. Both go over the session bus and never wait for it.
class DownloadAnnouncer
{
public:
    // The desktop entry's id (its file name without ".desktop"), which is also
    // the icon's name.
    static const char* const desktopEntryId;

    explicit DownloadAnnouncer (std::shared_ptr<SessionBus> bus);
    // On the session bus the environment names, opened on tasks.
    explicit DownloadAnnouncer (TaskRunner& tasks);

    // fraction 0..1, negative when the total is unknown.
    void progress (double fraction);

    void succeeded (const juce::File& installer, bool windowIsActive);
    void failed (bool windowIsActive);

    // The user stopped it: nothing to tell beyond hiding the progress.
    void cancelled();

private:
    std::shared_ptr<SessionBus> bus;
    LauncherProgress launcher;
    DesktopNotifier notifier;
};
