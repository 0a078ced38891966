#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Makes a file's written data durable (fdatasync) on a thread of its own
// while more of it is written. A disk's write cache is emptied only by such
// a flush: left to the one before the file is used, it would hold most of a
// large file then, and that flush would take as long as writing it. Flushed
// as it goes, the last flush finds only the last few ranges.
//
// Only the thread that made it calls it. The descriptor given to request()
// must stay open until stop() has returned.
class BackgroundFlush
{
public:
    BackgroundFlush() = default;
    ~BackgroundFlush();

    BackgroundFlush (const BackgroundFlush&) = delete;
    BackgroundFlush& operator= (const BackgroundFlush&) = delete;

    // Asks for a flush of all that descriptor holds now: the next one to
    // start covers it, so requests made while a flush runs become one.
    void request (int descriptor);

    // The error (errno) of the first flush that failed, 0 while none has.
    // A failed flush may have lost data that no later flush reports again.
    int failure() const { return firstError.load(); }

    // No flush starts after this; one running goes on. For whoever makes the
    // last flush themselves, beside it.
    void askNoMore();

    // Waits for a running flush, ends the thread and returns failure().
    int stop();

private:
    void flushWhenAsked();

    std::mutex lock;
    std::condition_variable asked;
    int target = -1;
    bool pending = false;
    bool stopping = false;
    std::atomic<int> firstError { 0 };
    std::thread flusher;
};
