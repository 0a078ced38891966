#pragma once

#include "async/AsyncControlBlock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// Whether the computer has a network, for worker threads: the network watch
// sets it from its own thread, a download between attempts reads it and
// waits on it. Starts as available.
class NetworkGate
{
public:
    void set (bool available);
    bool isAvailable() const;

    // Returns true as soon as the network is available (at once when it is),
    // false when limit has passed without it. Throws TaskCancelledError at
    // once when the task is cancelled.
    bool waitUntilAvailable (const AsyncControlBlock& control, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool available = true;
};
