#pragma once

#include "service/computer/NetworkGate.h"

#include <chrono>
#include <functional>
#include <memory>

class TaskRunner;

// What GIO's network monitor says about the computer's network: available
// when there is a route out (or NetworkManager says so, where it runs);
// metered when NetworkManager marks the connection so.
struct NetworkState
{
    bool available = true;
    bool metered = false;

    bool operator== (const NetworkState& other) const { return available == other.available && metered == other.metered; }
    bool operator!= (const NetworkState& other) const { return ! (*this == other); }
};

// Watches the network for the life of the object: a task of its own runs
// GIO's monitor and tells each change on the message thread. The state is
// only ever a hint for what to say and when to ask again: a request is never
// held back because of it (a service on loopback or behind an odd route works
// without a route out). Until the monitor has answered, and when GIO has no
// monitor to give or cannot be opened, the network counts as available. Message thread only.
class NetworkWatch
{
public:
    using Listener = std::function<void (NetworkState)>;

    // onChange is called with every new state, the first one included.
    NetworkWatch (TaskRunner& tasks, Listener onChange);
    ~NetworkWatch();

    NetworkWatch (const NetworkWatch&) = delete;
    NetworkWatch& operator= (const NetworkWatch&) = delete;

    // The last state told.
    NetworkState current() const;

    // The same availability for worker threads, set before the message
    // thread hears of a change.
    std::shared_ptr<const NetworkGate> gate() const { return sharedGate; }

    // For the sleep watch's own thread, as the computer is about to sleep
    // (true) or has woken: tells the gate, so that a transfer gives way before
    // sleep and the next waits for both afterwards; before sleep returns once
    // no transfer runs, or limit has passed. Any thread.
    std::function<void (bool asleep)> sleepPreparation (std::chrono::milliseconds limit) const
    {
        return [gate = sharedGate, limit] (bool asleep)
        {
            gate->setAsleep (asleep);

            if (asleep)
                gate->waitUntilNoTransfer (limit);
        };
    }

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<NetworkGate> sharedGate = std::make_shared<NetworkGate>();
    std::function<void()> cancel;
};
