#pragma once

#include "platform/SystemBusAddress.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TaskRunner;

// Follows logind's word (PrepareForSleep on the system bus) that the computer
// is about to sleep, and that it has woken, for the life of the object: a
// task of its own connects to the bus and listens, and each change is told on
// the message thread. Without a system bus, GLib or logind nothing is ever
// told: the computer counts as awake. A bus that takes the connection but
// does not answer counts as none once connectTimeout has passed. Message
// thread only.
class SleepWatch
{
public:
    // A system bus answers at once; the time-out only keeps a hung one from
    // holding a worker.
    static constexpr std::chrono::milliseconds defaultConnectTimeout { 3000 };

    // onChange is called with true before the computer sleeps and false once
    // it has woken.
    SleepWatch (TaskRunner& tasks,
                std::function<void (bool asleep)> onChange,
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
