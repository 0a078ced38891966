/*
 * Carries a signal to the message loop through a non-blocking pipe. The handler writes one byte to
 * signalWriteEnd; the loop's callback empties the read end and calls onQuit. The write end and the
 * earlier handling belong to the whole file, since a signal handler is given no object.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int watchedSignals[] = { SIGTERM, SIGHUP };

std::atomic<int> signalWriteEnd { -1 };
struct sigaction earlier[std::size (watchedSignals)] {};

void onSignal (int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const auto savedErrno = errno;
    const auto byte = (char) signalNumber;

    // A full pipe already holds a wake-up; nothing is lost.
    if (const auto fd = signalWriteEnd.load(); fd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitSignal) : onQuit (std::move (onQuitSignal))
{
    int ends[2] = { -1, -1 };

    // On failure readEnd stays -1, so the signals keep their handling and the destructor does
    // nothing.
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    signalWriteEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        char drained[64];

        // Reads until the pipe is empty: three signals waiting together give one onQuit call.
        while (::read (fd, drained, sizeof (drained)) > 0)
        {
        }

        onQuit();
    });

    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (std::size_t i = 0; i < std::size (watchedSignals); ++i)
    {
        ::sigaction (watchedSignals[i], nullptr, &earlier[i]);

        // A signal ignored from the start was ignored on purpose (`nohup`
        // ignores SIGHUP so that a closed terminal leaves the program running).
        if (earlier[i].sa_handler != SIG_IGN)
            ::sigaction (watchedSignals[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    // The handling is put back before the pipe closes, so later signals no longer need it.
    for (std::size_t i = 0; i < std::size (watchedSignals); ++i)
        ::sigaction (watchedSignals[i], &earlier[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (signalWriteEnd.exchange (-1));
    ::close (readEnd);
}
