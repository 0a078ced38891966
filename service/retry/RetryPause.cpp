/*
 * Sleeps on a condition variable that cancellation can wake, then lets the control block throw if
 * the task was cancelled.
 */
#include "service/retry/RetryPause.h"

#include <condition_variable>
#include <mutex>

void pauseBeforeRetry (const AsyncControlBlock& control, std::chrono::milliseconds wait)
{
    std::mutex lock;
    std::condition_variable woken;
    bool cancelled = false;

    {
        ScopedInterruption interruption (control, [&]
        {
            const std::scoped_lock held (lock);
            cancelled = true;
            woken.notify_all();
        });

        std::unique_lock held (lock);
        // The predicate absorbs spurious wake-ups and skips the wait if cancellation came first.
        woken.wait_for (held, wait, [&] { return cancelled; });
    }

    control.throwIfCancelled();
}
