#include "app/DesktopWiring.h"

#include "desktop/DownloadAnnouncer.h"
#include "model/InstallerModel.h"
#include "wizard/MainComponent.h"

#include <utility>

void connectToDesktop (MainComponent& main, DownloadAnnouncer& announcer, std::function<bool()> windowIsActive)
{
    main.onDownloadProgress = [&announcer] (double fraction) { announcer.progress (fraction); };

    main.onDownloadEnded = [&announcer, &model = main.model, windowIsActive = std::move (windowIsActive)] (DownloadEnd end)
    {
        switch (end)
        {
            case DownloadEnd::succeeded: announcer.succeeded (model.installerFile, windowIsActive()); break;
            case DownloadEnd::failed:    announcer.failed (windowIsActive()); break;
            case DownloadEnd::cancelled: announcer.cancelled(); break;
        }
    };
}
