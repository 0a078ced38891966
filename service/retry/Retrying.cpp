/*
 * Decides whether a failed request may be repeated, and provides the cancellable wait in between.
 */
#include "service/retry/Retrying.h"

#include <condition_variable>
#include <mutex>

std::optional<std::optional<std::chrono::milliseconds>> retryableWait (const NetworkError& failure)
{
    const auto& detail = failure.facts();

    // An empty retryAfter still fills the outer optional: retry, with no wait named. Only the
    // nullopt at the end means no retry.
    if (dynamic_cast<const ClientError*> (&failure) != nullptr)
        return detail.retryAfter;

    if (detail.status == 503 && detail.retryAfter)
        return detail.retryAfter;

    return std::nullopt;
}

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

        // Declared after interruption, so the lock is released before interruption is destroyed.
        std::unique_lock held (lock);
        woken.wait_for (held, wait, [&] { return cancelled; });
    }

    control.throwIfCancelled();
}
