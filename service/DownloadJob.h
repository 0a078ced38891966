#pragma once

#include "async/AsyncControlBlock.h"
#include "service/InstallerFileName.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// What a finished download leaves behind.
struct DownloadedInstaller
{
    // False when the complete installer could not be marked executable.
    bool executable = true;
};

// The download task: streams downloadLink into targetPath. Only a complete
// download stays there: when the job fails or is cancelled after it opened the
// file, the file is removed.
// announcedSize is the size the update service gave for the installer, or 0
// when it gave none.
DownloadedInstaller downloadInstaller (const AsyncControlBlock& control,
                                       const ProgressFunction& progress,
                                       const std::string& targetPath,
                                       const std::string& downloadLink,
                                       std::int64_t announcedSize = 0);
