#pragma once

#include <juce_core/juce_core.h>

// The texts of the desktop notification that ends a download, translated
// into the current interface language.
struct DownloadNotice
{
    juce::String summary;
    juce::String body;
};

DownloadNotice downloadSucceededNotice (const juce::File& installer);
DownloadNotice downloadFailedNotice();
