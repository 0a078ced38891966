#include "desktop/SessionBus.h"

#include "async/TaskRunner.h"
#include "platform/GLibLibrary.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using Connection = std::shared_ptr<GDBusConnection>;

struct ConnectOutcome
{
    GDBusConnection* connection = nullptr;
    bool done = false;
};

void onConnectDone (GObject*, GAsyncResult* result, gpointer user)
{
    auto& outcome = *static_cast<ConnectOutcome*> (user);
    GError* error = nullptr;
    outcome.connection = g_dbus_connection_new_for_address_finish (result, &error);
    outcome.done = true;

    // No bus is an ordinary desktop situation, not a fault.
    if (error != nullptr)
        g_error_free (error);
}

gboolean cancelOnTimeout (gpointer cancellable)
{
    g_cancellable_cancel (static_cast<GCancellable*> (cancellable));
    return G_SOURCE_REMOVE;
}

// Connects and authenticates, giving up after timeout or when the task is
// cancelled: both cancel the connect, which GIO honours in every wait.
// Without GLib there is no bus.
// Runs a context of its own on the calling worker until the connect ends.
Connection openConnection (const std::string& address, std::chrono::milliseconds timeout, const AsyncControlBlock& control)
{
    if (! glibLibrary().open())
        return {};

    const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    auto* context = g_main_context_new();
    auto* cancellable = g_cancellable_new();
    auto* timer = g_timeout_source_new ((guint) std::max<std::int64_t> (0, timeout.count()));
    ConnectOutcome outcome;

    g_main_context_push_thread_default (context);
    g_source_set_callback (timer, &cancelOnTimeout, cancellable, nullptr);
    g_source_attach (timer, context);
    g_dbus_connection_new_for_address (address.c_str(), flags, nullptr, cancellable, &onConnectDone, &outcome);

    {
        ScopedInterruption interruption (control, [cancellable] { g_cancellable_cancel (cancellable); });

        while (! outcome.done)
            g_main_context_iteration (context, TRUE);
    }

    g_source_destroy (timer);
    g_source_unref (timer);
    g_main_context_pop_thread_default (context);
    g_object_unref (cancellable);
    g_main_context_unref (context);

    if (outcome.connection == nullptr)
        return {};

    return Connection (outcome.connection, [] (GDBusConnection* c) { g_object_unref (c); });
}
} // namespace

struct SessionBus::State
{
    enum class Phase { untried, opening, open, absent };

    Phase phase = Phase::untried;
    Connection connection;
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

    std::weak_ptr<State> weakState = state;
    const auto settle = [weakState] (Connection connection)
    {
        const auto s = weakState.lock();

        if (s == nullptr)
            return;

        s->cancelConnect = nullptr;
        s->connection = std::move (connection);
        s->phase = s->connection != nullptr ? Phase::open : Phase::absent;
        auto waiting = std::move (s->waiting);
        s->waiting.clear();

        if (s->connection != nullptr)
            for (auto& message : waiting)
                message (s->connection.get());
    };

    state->cancelConnect = tasks.call<Connection> ([busAddress = address, timeout = connectTimeout] (const AsyncControlBlock& control, ProgressFunction)
                                                   { return openConnection (busAddress, timeout, control); },
                                                   settle,
                                                   {},
                                                   [settle] (std::exception_ptr) { settle ({}); });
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
