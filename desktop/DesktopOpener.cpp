/*
 * Starts the opener as a child process and keeps its pid in a list that each later open, and the
 * destructor, sweeps without blocking.
 */
#include "desktop/DesktopOpener.h"

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

DesktopOpener::DesktopOpener (juce::String openerProgram) : program (std::move (openerProgram))
{
}

DesktopOpener::~DesktopOpener()
{
    reapEnded();
}

bool DesktopOpener::open (const juce::File& folder)
{
    reapEnded();

    const auto path = folder.getFullPathName().toStdString();
    const auto name = program.toStdString();
    std::vector<char*> argv { const_cast<char*> (name.c_str()), const_cast<char*> (path.c_str()), nullptr };

    // The opener gets no terminal streams of ours.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = 0;
    const auto result = posix_spawnp (&child, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    // posix_spawnp returns the error number itself instead of setting errno, and child holds a pid
    // only when the result is 0.
    if (result != 0)
        return false;

    started.push_back (child);
    return true;
}

// With WNOHANG, waitpid gives 0 while the child still runs, which keeps it in the list. The
// child's pid (it has ended) and -1 (the wait failed) both drop the entry.
void DesktopOpener::reapEnded()
{
    started.erase (std::remove_if (started.begin(), started.end(),
                                   [] (pid_t child) { return waitpid (child, nullptr, WNOHANG) != 0; }),
                   started.end());
}
