#pragma once

#include "platform/SessionBusAddress.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

class TaskRunner;

// The user's session bus. It is opened at the first message, on a worker
// thread, so neither start-up nor the message thread ever waits for the bus;
// messages posted meanwhile go out in order once it is open. Without a bus
// (none configured, none reachable, no GLib) messages are dropped: the desktop's
// extras are a courtesy, never a reason to fail. Once open, messages are
// written out by GIO's own worker thread and no reply is ever waited for.
// A bus that takes the connection but does not answer counts as no bus once
// connectTimeout has passed; destroying the object ends a connect at once.
// Message thread only.
class SessionBus
{
public:
    // A session bus answers in milliseconds; the time-out leaves room for a
    // desktop that is busy logging in.
    static constexpr std::chrono::milliseconds defaultConnectTimeout { 3000 };

    // The bus is opened on tasks. An empty address means there is no session bus.
    explicit SessionBus (TaskRunner& tasks,
                         std::string busAddress = sessionBusAddress(),
                         std::chrono::milliseconds connectTimeout = defaultConnectTimeout);
    ~SessionBus();

    SessionBus (const SessionBus&) = delete;
    SessionBus& operator= (const SessionBus&) = delete;

    using Message = std::function<void (GDBusConnection*)>;

    // Calls send with the open connection: now, once the bus is open, or never.
    void post (Message send);

    // True once the bus is open, or known to be unavailable.
    bool isSettled() const;
    bool isOpen() const;

    // Writes out whatever is still queued, so a message sent just before the
    // program ends still arrives. The destructor does it too.
    void flush();

private:
    struct State;
    TaskRunner& tasks;
    std::string address;
    std::chrono::milliseconds connectTimeout;
    std::shared_ptr<State> state;
};
