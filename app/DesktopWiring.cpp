#include "app/DesktopWiring.h"

#include "desktop/DownloadAnnouncer.h"
#include "model/DownloadOutcome.h"

#include <utility>

DesktopWiring::DesktopWiring (InstallerSession& sessionToWatch, DownloadAnnouncer& announcerToUse, std::function<bool()> isActive)
    : session (sessionToWatch), announcer (announcerToUse), windowIsActive (std::move (isActive))
{
    session.addListener (this);
}

DesktopWiring::~DesktopWiring()
{
    session.removeListener (this);

    if (showingProgress)
        announcer.cancelled();
}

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
