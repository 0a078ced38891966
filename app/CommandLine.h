#pragma once

#include <optional>
#include <string>
#include <vector>

// What the program answers before it opens any window, so that it works from
// a terminal without a display.
struct EarlyAnswer
{
    int exitStatus = 0;
    // One or more lines, each ending with a line feed.
    std::string text;
    bool onStandardError = false;
};

// --help and --version, answered as GNU programs answer them (on standard
// output, status 0); the first of them decides. "--" ends the options. Every
// other argument is ignored: none, when neither is given.
std::optional<EarlyAnswer> answerForArguments (const std::vector<std::string>& arguments);

// Without an X display (DISPLAY unset, or a display that cannot be opened)
// the program cannot show its window: one line saying so, status 1. None when
// the display opens. The display is opened once and closed again; JUCE opens
// its own.
std::optional<EarlyAnswer> answerForMissingDisplay();

// Both of the above, arguments first; argv[0] is the program's path.
std::optional<EarlyAnswer> answerBeforeTheWindow (int argc, const char* const* argv);
