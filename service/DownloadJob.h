#pragma once

#include "async/AsyncControlBlock.h"

#include <juce_core/juce_core.h>

#include <string>
#include <variant>

// The file name a download link gives: its last path segment, query removed.
std::string installerFileName (const std::string& downloadLink);

// The installer file a download link names inside the destination folder.
juce::File installerTargetFile (const juce::File& destinationFolder, const std::string& downloadLink);

// Whether a name taken from a link may become a file in the user's folder: not
// empty, not hidden (nor "." or ".."), and free of control characters.
bool isSafeInstallerFileName (const std::string& name);

// The download task: streams downloadLink into targetPath. Only a complete
// download stays there: when the job fails or is cancelled after it opened the
// file, the file is removed.
std::monostate downloadInstaller (const AsyncControlBlock& control,
                                  const ProgressFunction& progress,
                                  const std::string& targetPath,
                                  const std::string& downloadLink);
