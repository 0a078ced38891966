// Xlib's declarations, which JUCE keeps out of its header unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#ifndef KESTRUNE_VERSION
#error "KESTRUNE_VERSION must give the program's version"
#endif

namespace
{
constexpr const char* programName = "kestrune-downloader";

std::string helpText()
{
    return std::string ("Usage: ") + programName + " [--help | --version]\n"
           "Downloads the installer of the Kestrune voice-synthesis editor: a window walks\n"
           "through choosing a folder, the download, and where the installer is.\n"
           "\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "Other arguments are ignored. The window needs a graphical desktop: an X\n"
           "display, or Xwayland under Wayland (DISPLAY names it).\n";
}
} // namespace

// Only exact matches count and the scan runs left to right: "x --version --help" answers with the
// version, while "-- --help" answers nothing.
std::optional<EarlyAnswer> answerForArguments (const std::vector<std::string>& arguments)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--")
            break;

        if (argument == "--help")
            return EarlyAnswer { 0, helpText(), false };

        if (argument == "--version")
            return EarlyAnswer { 0, std::string (programName) + " " + KESTRUNE_VERSION + "\n", false };
    }

    return std::nullopt;
}

// Goes from the cheapest check to the surest: the variable, then the libraries, then a real
// connection, so that the message names the first thing that failed.
std::optional<EarlyAnswer> answerForMissingDisplay()
{
    const auto missing = [] (const std::string& why)
    {
        // The true at the end sends the line to standard error, away from any output a script may
        // be reading.
        return EarlyAnswer { 1, std::string (programName) + ": " + why + "; " + programName + " needs a graphical desktop\n", true };
    };

    const char* name = std::getenv ("DISPLAY");

    // JUCE would try ":0.0" in its place, which may be another user's screen
    // or none, and then fail without a word.
    if (name == nullptr || *name == '\0')
        return missing ("cannot open the display: DISPLAY is not set");

    auto& x11 = *juce::X11Symbols::getInstance();

    // Xlib is reached through function pointers loaded at run time, so none of the calls below may
    // be made before this succeeds. On failure the singleton is deleted, and x11 refers to nothing
    // from then on.
    if (! x11.loadAllSymbols())
    {
        juce::X11Symbols::deleteInstance();
        return missing ("cannot open the display: the X11 libraries (libx11-6, libxext6) cannot be loaded");
    }

    // Xlib asks to be told of threads before its first call; JUCE calls this
    // again, which changes nothing.
    x11.xInitThreads();

    if (auto* display = x11.xOpenDisplay (name))
    {
        // Only the connection is closed. The singleton stays, with its symbols loaded, for JUCE to
        // use when it opens its own.
        x11.xCloseDisplay (display);
        return std::nullopt;
    }

    // x11 is dead after this line; the message needs only name, which belongs to the environment.
    juce::X11Symbols::deleteInstance();
    return missing (std::string ("cannot open the display \"") + name + "\"");
}

std::optional<EarlyAnswer> answerBeforeTheWindow (int argc, const char* const* argv)
{
    std::vector<std::string> arguments;

    // Starts at 1 to skip the program's path; an argc of 0 gives an empty list.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back (argv[i]);

    // Arguments come first so that --help and --version work without a display.
    if (auto answer = answerForArguments (arguments))
        return answer;

    return answerForMissingDisplay();
}
