#pragma once

#include "platform/SystemBusAddress.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TaskRunner;

// Follows logind's word (PrepareForSleep on the system bus) that the computer
// is about to sleep, and that it has woken, for the life of the object: a
// task of its own connects to the bus and listens. Without a system bus, GLib
// or logind nothing is ever told: the computer counts as awake. A bus that
// takes the connection but does not answer counts as none once
// connectTimeout has passed.
//
// While it listens it holds a delay lock from logind (Inhibit "sleep"
// "delay"): logind then sends PrepareForSleep and waits, at most its
// InhibitDelayMaxSec (5 s unless configured), until the lock is let go. The
// watch lets go as soon as prepare(true) has returned, and takes a new lock
// after waking. So a download ends its transfer, with its piece on disk,
// before the computer stops, instead of finding a dead connection on waking.
// Message thread only.
class SleepWatch
{
public:
    // A system bus answers at once; the time-out only keeps a hung one from
    // holding a worker.
    static constexpr std::chrono::milliseconds defaultConnectTimeout { 3000 };

    // Called with true before the computer sleeps and false once it has woken.
    using Listener = std::function<void (bool asleep)>;

    // onChange is told on the message thread; prepare (when given) on the
    // watch's own thread first, at once, and must return within a few seconds.
    SleepWatch (TaskRunner& tasks,
                Listener onChange,
                Listener prepare = {},
                std::string busAddress = systemBusAddress(),
                std::chrono::milliseconds connectTimeout = defaultConnectTimeout);
    ~SleepWatch();

    SleepWatch (const SleepWatch&) = delete;
    SleepWatch& operator= (const SleepWatch&) = delete;

    // True once the bus has taken the subscription: a signal sent from then
    // on is heard.
    bool isListening() const;
    bool isAsleep() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::function<void()> cancel;
};
