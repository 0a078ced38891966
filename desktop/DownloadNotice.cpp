/*
 * Builds the notification texts, filling in the placeholders after translation so that a
 * translated sentence may place them freely: /tmp/a.run gives "a.run is ready in /tmp."
 */
#include "desktop/DownloadNotice.h"

DownloadNotice downloadSucceededNotice (const juce::File& installer)
{
    return { TRANS ("Kestrune installer downloaded"),
             TRANS ("{FileName} is ready in {Path}.")
                 .replace ("{FileName}", installer.getFileName())
                 .replace ("{Path}", installer.getParentDirectory().getFullPathName()) };
}

DownloadNotice downloadFailedNotice()
{
    return { TRANS ("Kestrune installer download failed"),
             TRANS ("Open the downloader's window to see what went wrong.") };
}
