#pragma once

#include <functional>

// Turns SIGTERM and SIGHUP (a logout, `kill`, a system stop, a closed
// terminal) into a call on the message thread, so the program can end the way
// closing its window ends it: tasks cancelled, the download's piece removed.
// The handler only writes to a pipe the message loop watches. A signal that
// was ignored when the program started stays ignored. One at a time; the
// signals' earlier handling comes back when it is destroyed.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitSignal);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
    int readEnd = -1;
};
