#pragma once

#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace desktop_testing
{
// The desktop's opener replaced, for as long as this lives, by an xdg-open
// first on PATH that runs a shell command with the opener's arguments and
// writes what it prints to a file, whole at once.
class StandInOpener
{
public:
    StandInOpener (const juce::File& folder, const juce::String& command)
        : bin (folder.getChildFile ("bin")),
          record (folder.getChildFile ("printed")),
          onPath ("PATH", std::string (bin.getFullPathName().toRawUTF8()) + ":" + (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : ""))
    {
        const auto script = bin.getChildFile ("xdg-open");
        const auto target = record.getFullPathName();
        installed = bin.createDirectory()
                    && script.replaceWithText ("#!/bin/sh\n" + command + " > \"" + target + ".tmp\"\nmv \"" + target + ".tmp\" \""
                                               + target + "\"\n", false, false, "\n")
                    && ::chmod (script.getFullPathName().toRawUTF8(), 0755) == 0;
    }

    bool isInstalled() const { return installed; }

    // Pumps the message loop until the opener has run.
    bool hasRun() const { return testing_support::pumpUntil ([this] { return record.existsAsFile(); }); }

    juce::String printed() const { return record.loadFileAsString(); }

private:
    juce::File bin, record;
    testing_support::ScopedEnvironmentVariable onPath;
    bool installed = false;
};
} // namespace desktop_testing
