#pragma once

#include "async/AsyncControlBlock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

// Whether the computer has a network, for worker threads: the network watch
// sets it from its own thread, a download between attempts reads it and
// waits on it. Starts as available and awake.
class NetworkGate
{
public:
    void set (bool available);
    bool isAvailable() const;

    // Returns true as soon as the network is available (at once when it is),
    // false when limit has passed without it. Throws TaskCancelledError at
    // once when the task is cancelled.
    bool waitUntilAvailable (const AsyncControlBlock& control, std::chrono::milliseconds limit) const;

    // Set while the computer is about to sleep or sleeps: a transfer then has
    // nothing to wait for, and gives way.
    void setAsleep (bool asleep);
    bool isAsleep() const;
    // Whether the computer woke from sleep less than span ago.
    bool wokeWithin (std::chrono::milliseconds span) const;

    // Returns once the computer is awake and the network available; throws
    // TaskCancelledError at once when the task is cancelled.
    void waitUntilAwakeAndAvailable (const AsyncControlBlock& control) const;

    // A transfer tells the gate while it runs, so that the computer can wait
    // for it to end before it sleeps.
    void transferStarted() const;
    void transferEnded() const;
    bool isTransferring() const;
    // True once no transfer runs (at once when none does), false when limit has passed.
    bool waitUntilNoTransfer (std::chrono::milliseconds limit) const;

    // Counts the network monitor's reports of a change (a new route, a new
    // address), whether or not the network stayed available, and the sleeps:
    // a transfer started before one may be on a route that is gone.
    void noteChange();
    std::uint64_t changes() const { return changeCount.load(); }

private:
    template <typename Condition>
    void waitFor (const AsyncControlBlock& control, std::chrono::milliseconds limit, Condition condition) const;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool available = true;
    bool asleep = false;
    std::optional<std::chrono::steady_clock::time_point> wokeAt;
    mutable int transfers = 0;
    std::atomic<std::uint64_t> changeCount { 0 };
};
