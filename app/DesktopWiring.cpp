#include "app/DesktopWiring.h"

#include "desktop/DesktopOpener.h"
#include "desktop/DownloadAnnouncer.h"
#include "model/DownloadOutcome.h"
#include "wizard/MainComponent.h"

#include <utility>

void connectToDesktop (MainComponent& main, DownloadAnnouncer& announcer, std::function<bool()> windowIsActive)
{
    main.onDownloadProgress = [&announcer] (double fraction) { announcer.progress (fraction); };

    main.onDownloadEnded = [&announcer, windowIsActive = std::move (windowIsActive)] (const DownloadOutcome& outcome)
    {
        switch (outcome.kind)
        {
            case DownloadOutcome::Kind::succeeded: announcer.succeeded (outcome.installerFile, windowIsActive()); break;
            case DownloadOutcome::Kind::failed:    announcer.failed (windowIsActive()); break;
            case DownloadOutcome::Kind::cancelled: announcer.cancelled(); break;
            case DownloadOutcome::Kind::none:      break;
        }
    };
}

void connectFolderOpener (MainComponent& main, DesktopOpener& opener)
{
    main.finished->openFolderOnDesktop = [&opener] (const juce::File& folder) { opener.open (folder); };
}
