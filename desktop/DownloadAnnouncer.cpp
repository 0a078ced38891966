/*
 * Routes each stage of a download to two channels that share one SessionBus: progress goes to the
 * launcher, and each of the three endings hides it, succeeded and failed first sending a notice
 * unless the window is active.
 */
#include "desktop/DownloadAnnouncer.h"

#include "desktop/DownloadNotice.h"
#include "desktop/SessionBus.h"

#include <utility>

#ifndef KESTRUNE_DESKTOP_ENTRY_ID
#error "KESTRUNE_DESKTOP_ENTRY_ID must name the installed desktop entry"
#endif

const char* const DownloadAnnouncer::desktopEntryId = KESTRUNE_DESKTOP_ENTRY_ID;

// launcher and notifier are built from the member bus, because the parameter has been moved from
// by then. Members are initialised in the order of their declaration, so bus must stay declared
// before both.
DownloadAnnouncer::DownloadAnnouncer (std::shared_ptr<SessionBus> sessionBus)
    : bus (std::move (sessionBus)),
      launcher (bus, desktopEntryId),
      notifier (bus, { "Kestrune Downloader", desktopEntryId, desktopEntryId })
{
}

DownloadAnnouncer::DownloadAnnouncer (TaskRunner& tasks)
    : DownloadAnnouncer (std::make_shared<SessionBus> (tasks))
{
}

void DownloadAnnouncer::progress (double fraction)
{
    launcher.setProgress (fraction);
}

// The notice goes out before the launcher's end, so whoever sees the end
// has seen everything.
void DownloadAnnouncer::succeeded (const juce::File& installer, bool windowIsActive)
{
    if (! windowIsActive)
    {
        const auto notice = downloadSucceededNotice (installer);
        notifier.show (notice.summary, notice.body, "transfer.complete");
    }

    launcher.hide();
}

void DownloadAnnouncer::failed (bool windowIsActive)
{
    if (! windowIsActive)
    {
        const auto notice = downloadFailedNotice();
        notifier.show (notice.summary, notice.body, "transfer.error");
    }

    launcher.hide();
}

void DownloadAnnouncer::cancelled()
{
    launcher.hide();
}
