/*
 * Runs fdatasync on a thread that request() starts when there is none and stop() joins. request()
 * leaves a descriptor and a flag under the lock; the thread takes both, releases the lock for the
 * flush and then looks for what was asked meanwhile.
 */
#include "service/BackgroundFlush.h"

#include <cerrno>

#include <unistd.h>

BackgroundFlush::~BackgroundFlush()
{
    stop();
}

void BackgroundFlush::request (int descriptor)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        target = descriptor;
        pending = true;
    }

    if (flusher.joinable())
        asked.notify_one();
    else
        flusher = std::thread ([this] { flushWhenAsked(); });
}

void BackgroundFlush::askNoMore()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
    }

    asked.notify_one();
}

int BackgroundFlush::stop()
{
    askNoMore();

    if (flusher.joinable())
        flusher.join();

    const std::lock_guard<std::mutex> held (lock);
    // Cleared only after the join, so that a later request() can start a new thread.
    stopping = pending = false;
    return failure();
}

// A request still waiting once no more are asked for is dropped: whoever
// stops makes the last flush themselves.
void BackgroundFlush::flushWhenAsked()
{
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        asked.wait (held, [this] { return stopping || pending; });

        if (stopping)
            return;

        pending = false;
        const auto descriptor = target;
        held.unlock();

        if (::fdatasync (descriptor) != 0 && errno != EINTR)
        {
            auto none = 0;
            // Only a change from 0 succeeds, so a later failure does not replace the first.
            firstError.compare_exchange_strong (none, errno);
        }

        held.lock();
    }
}
