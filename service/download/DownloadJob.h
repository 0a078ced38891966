#pragma once

#include "service/download/DownloadSettings.h"
#include "service/download/InstallerFileName.h"

#include <cstdint>
#include <string>

// The download task: works out the installer's file in folderPath from
// downloadLink, streams the link into a new file beside it and only when it is
// complete puts it in place under that name, replacing whatever stood there. A failed or cancelled download leaves an earlier file
// of that name as it was, and removes its own piece.
// announcedSize is the size the update service gave for the installer, or 0
// when it gave none; a positive one must match what arrives. progress carries
// bytes only (done, total, an empty note); onRetry is told of each retry.
DownloadedInstaller downloadInstaller (const AsyncControlBlock& control,
                                       const ProgressFunction& progress,
                                       const RetryFunction& onRetry,
                                       const std::string& folderPath,
                                       const std::string& downloadLink,
                                       std::int64_t announcedSize = 0,
                                       const DownloadSettings& settings = {});
