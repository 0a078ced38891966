#pragma once

#include "async/AsyncControlBlock.h"
#include "service/HttpTransfer.h"
#include "service/InstallerFileName.h"

#include <cstdint>
#include <string>

// What a finished download leaves behind.
struct DownloadedInstaller
{
    // False when the complete installer could not be marked executable.
    bool executable = true;
};

// The fixed limits of a download; tests may use smaller ones.
struct DownloadSettings
{
    std::int64_t sizeLimit = 1073741823;
    TransferLimits transfer;
};

// The download task: streams downloadLink into a new file beside targetPath
// and only when it is complete puts it in place under that name, replacing
// whatever stood there. A failed or cancelled download leaves an earlier file
// of that name as it was, and removes its own piece.
// announcedSize is the size the update service gave for the installer, or 0
// when it gave none; a positive one must match what arrives.
DownloadedInstaller downloadInstaller (const AsyncControlBlock& control,
                                       const ProgressFunction& progress,
                                       const std::string& targetPath,
                                       const std::string& downloadLink,
                                       std::int64_t announcedSize = 0,
                                       const DownloadSettings& settings = {});
