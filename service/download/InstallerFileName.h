#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The file name a download link gives: its last path segment, with query and
// fragment removed, percent-decoded. The result is raw bytes and may be
// anything a link can encode; isSafeInstallerFileName says whether to use it.
std::string installerFileName (const std::string& downloadLink);

// The installer file a download link names inside the destination folder; the
// folder itself when the decoded name holds a "/" or a NUL.
juce::File installerTargetFile (const juce::File& destinationFolder, const std::string& downloadLink);

// Whether a name taken from a link may become a file in the user's folder: not
// empty, not hidden (nor "." or ".."), valid UTF-8, and free of "/", control
// characters and the invisible format characters (direction overrides,
// zero-width characters) that make a name read differently from what it is.
bool isSafeInstallerFileName (const std::string& name);
