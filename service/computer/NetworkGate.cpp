#include "service/computer/NetworkGate.h"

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

void NetworkGate::setAsleep (bool nowAsleep)
{
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (asleep && ! nowAsleep)
            wokeAt = std::chrono::steady_clock::now();

        asleep = nowAsleep;
    }

    // A transfer that did not see the sleep before the computer stopped
    // wakes on a connection that is likely gone.
    if (nowAsleep)
        noteChange();

    changed.notify_all();
}

bool NetworkGate::isAsleep() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return asleep;
}

bool NetworkGate::wokeWithin (std::chrono::milliseconds span) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return wokeAt.has_value() && std::chrono::steady_clock::now() - *wokeAt < span;
}

void NetworkGate::transferStarted() const
{
    std::lock_guard<std::mutex> lock (mutex);
    ++transfers;
}

void NetworkGate::transferEnded() const
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        --transfers;
    }

    changed.notify_all();
}

bool NetworkGate::isTransferring() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return transfers > 0;
}

bool NetworkGate::waitUntilNoTransfer (std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, limit, [this] { return transfers == 0; });
}

void NetworkGate::noteChange()
{
    ++changeCount;
}

template <typename Condition>
void NetworkGate::waitFor (const AsyncControlBlock& control, std::chrono::milliseconds limit, Condition condition) const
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
        changed.wait_for (lock, limit, [&] { return condition() || control.isCancelled(); });
    }

    control.throwIfCancelled();
}

bool NetworkGate::waitUntilAvailable (const AsyncControlBlock& control, std::chrono::milliseconds limit) const
{
    waitFor (control, limit, [this] { return available; });
    return isAvailable();
}

void NetworkGate::waitUntilAwakeAndAvailable (const AsyncControlBlock& control) const
{
    const auto ready = [this] { return available && ! asleep; };

    // Waits of a day at a time: wait_for's deadline must not overflow.
    for (;;)
    {
        waitFor (control, std::chrono::hours (24), ready);

        std::lock_guard<std::mutex> lock (mutex);

        if (ready())
            return;
    }
}
