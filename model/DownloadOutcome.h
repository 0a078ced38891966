#pragma once

#include "errors/Failure.h"
#include "service/headers/ContentDigest.h"

#include <juce_core/juce_core.h>

#include <optional>

// How the last download ended: the one value the Finished page and the
// desktop read.
struct DownloadOutcome
{
    enum class Kind { none, succeeded, failed, cancelled };

    Kind kind = Kind::none;
    // The folder the download went into, whatever its end.
    juce::File folder;
    // After a success: the installer the download wrote.
    juce::File installerFile;
    // After a success: false when the installer could not be marked executable.
    bool executable = true;
    // After a success: the server's digest the installer matches (none: no digest was checked).
    DigestAlgorithm checkedDigest = DigestAlgorithm::none;
    // After a success: whether that digest came over https all the way.
    bool digestOverHttps = false;
    // After a failure: why it failed.
    std::optional<Failure> failure;
};
