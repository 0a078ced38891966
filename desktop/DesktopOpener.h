#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <vector>

// Hands folders to the desktop's opener ("xdg-open" found on PATH) as one
// argument of its own, never through a shell, so no character of a folder's
// name is ever interpreted. The openers are not waited for; those that have
// ended are reaped at the next call and when the opener is destroyed.
class DesktopOpener
{
public:
    explicit DesktopOpener (juce::String openerProgram = "xdg-open");
    ~DesktopOpener();

    // False when the opener could not be started.
    bool open (const juce::File& folder);

private:
    void reapEnded();

    juce::String program;
    std::vector<pid_t> started;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopOpener)
};
