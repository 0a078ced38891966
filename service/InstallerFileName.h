#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The file name a download link gives: its last path segment, query removed.
std::string installerFileName (const std::string& downloadLink);

// The installer file a download link names inside the destination folder.
juce::File installerTargetFile (const juce::File& destinationFolder, const std::string& downloadLink);

// Whether a name taken from a link may become a file in the user's folder: not
// empty, not hidden (nor "." or ".."), and free of control characters.
bool isSafeInstallerFileName (const std::string& name);
