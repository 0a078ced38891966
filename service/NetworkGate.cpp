#include "service/NetworkGate.h"

void NetworkGate::set (bool nowAvailable)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        available = nowAvailable;
    }

    changed.notify_all();
}

bool NetworkGate::isAvailable() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return available;
}

bool NetworkGate::waitUntilAvailable (const AsyncControlBlock& control, std::chrono::milliseconds limit) const
{
    {
        // The canceller takes the lock before it wakes the waiter, so the
        // wake-up cannot fall between the waiter's check and its wait.
        ScopedInterruption interruption (control, [this]
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
            }

            changed.notify_all();
        });

        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, limit, [&] { return available || control.isCancelled(); });
    }

    control.throwIfCancelled();
    return isAvailable();
}
