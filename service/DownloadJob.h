#pragma once

#include "async/AsyncControlBlock.h"

#include <juce_core/juce_core.h>

#include <string>
#include <variant>

// The installer file a download link names inside the destination folder.
juce::File installerTargetFile (const juce::File& destinationFolder, const std::string& downloadLink);

// The download task: streams downloadLink into targetPath.
std::monostate downloadInstaller (const AsyncControlBlock& control,
                                  const ProgressFunction& progress,
                                  const std::string& targetPath,
                                  const std::string& downloadLink);
