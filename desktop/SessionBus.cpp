/*
 * Opens one bus connection lazily and passes messages to it. The first post moves the phase from
 * untried to opening and queues its message; the worker's result settles it as open, which sends
 * the queue in order, or absent, which drops it. Neither settled phase is left again, so a failed
 * connect isn't retried.
 */
#include "desktop/SessionBus.h"

#include "async/TaskRunner.h"
#include "desktop/BusConnection.h"

#include <gio/gio.h>

#include <utility>
#include <vector>

struct SessionBus::State
{
    enum class Phase { untried, opening, open, absent };

    Phase phase = Phase::untried;
    BusConnection connection;
    // Filled only while opening.
    std::vector<Message> waiting;
    std::function<void()> cancelConnect;
};

SessionBus::SessionBus (TaskRunner& tasksToUse, std::string busAddress, std::chrono::milliseconds timeout)
    : tasks (tasksToUse),
      address (std::move (busAddress)),
      connectTimeout (timeout),
      state (std::make_shared<State>())
{
}

SessionBus::~SessionBus()
{
    // Ends a pending connect; messages still waiting for it are not sent.
    if (state->phase == State::Phase::opening && state->cancelConnect)
        state->cancelConnect();

    flush();
}

void SessionBus::post (Message send)
{
    using Phase = State::Phase;

    switch (state->phase)
    {
        case Phase::open:
            send (state->connection.get());
            return;

        case Phase::absent:
            return;

        case Phase::opening:
            state->waiting.push_back (std::move (send));
            return;

        case Phase::untried:
            break;
    }

    if (address.empty())
    {
        state->phase = Phase::absent;
        return;
    }

    state->phase = Phase::opening;
    state->waiting.push_back (std::move (send));

    // Weak, so a connect that finishes after the SessionBus is gone finds no state and does
    // nothing.
    std::weak_ptr<State> weakState = state;
    const auto settle = [weakState] (BusConnection connection)
    {
        const auto s = weakState.lock();

        if (s == nullptr)
            return;

        s->cancelConnect = nullptr;
        s->connection = std::move (connection);
        s->phase = s->connection != nullptr ? Phase::open : Phase::absent;
        // Taken out before sending, so a message that posts another doesn't change the list being
        // walked: the phase is already open and the new one goes straight out.
        auto waiting = std::move (s->waiting);
        s->waiting.clear();

        if (s->connection != nullptr)
            for (auto& message : waiting)
                message (s->connection.get());
    };

    // A failure settles with an empty connection, the same way as a connect that yields none.
    state->cancelConnect = tasks.call<BusConnection> ([busAddress = address, timeout = connectTimeout] (const AsyncControlBlock& control, ProgressFunction)
                                                   { return openBusConnection (busAddress, timeout, control); },
                                                   settle,
                                                   {},
                                                   [settle] (Failure) { settle ({}); });
}

bool SessionBus::isSettled() const
{
    return state->phase == State::Phase::open || state->phase == State::Phase::absent;
}

bool SessionBus::isOpen() const
{
    return state->phase == State::Phase::open;
}

void SessionBus::flush()
{
    if (state->connection != nullptr)
        g_dbus_connection_flush_sync (state->connection.get(), nullptr, nullptr);
}
