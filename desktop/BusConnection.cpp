/*
 * Turns GIO's asynchronous connect into a blocking call. openBusConnection starts the connect on a
 * private main context and iterates that context until onConnectDone has filled in the
 * ConnectOutcome on its stack. The timer and the interruption do no more than cancel the
 * cancellable, so success, time-out and cancel all leave the loop through the same callback.
 */
#include "desktop/BusConnection.h"

#include "platform/GLibLibrary.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>

namespace
{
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
} // namespace

// The time-out and a cancel both cancel the connect, which GIO honours in
// every wait. Runs a context of its own on the calling worker until the
// connect ends.
BusConnection openBusConnection (const std::string& address, std::chrono::milliseconds timeout, const AsyncControlBlock& control)
{
    if (! glibLibrary().open())
        return {};

    const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    auto* context = g_main_context_new();
    auto* cancellable = g_cancellable_new();
    // A negative timeout counts as 0, so -5 ms gives a timer that is due at once.
    auto* timer = g_timeout_source_new ((guint) std::max<std::int64_t> (0, timeout.count()));
    ConnectOutcome outcome;

    // GIO delivers the connect's callback to the context that is the thread's default when the
    // connect starts, so the push must come first; otherwise the loop below would wait for a
    // callback that runs elsewhere.
    g_main_context_push_thread_default (context);
    g_source_set_callback (timer, &cancelOnTimeout, cancellable, nullptr);
    g_source_attach (timer, context);
    g_dbus_connection_new_for_address (address.c_str(), flags, nullptr, cancellable, &onConnectDone, &outcome);

    {
        // The inner block ends the interruption before the cancellable its lambda points to is
        // released.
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

    return BusConnection (outcome.connection, [] (GDBusConnection* c) { g_object_unref (c); });
}
