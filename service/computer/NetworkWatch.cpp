#include "service/computer/NetworkWatch.h"

#include "async/AsyncCall.h"
#include "async/TaskRunner.h"
#include "errors/Errors.h"
#include "platform/GLibLibrary.h"

#include <fmt/format.h>
#include <gio/gio.h>

struct NetworkWatch::Shared
{
    Listener listener;
    NetworkState state;
};

namespace
{
NetworkState stateOf (GNetworkMonitor* monitor)
{
    return { g_network_monitor_get_network_available (monitor) != FALSE,
             g_network_monitor_get_network_metered (monitor) != FALSE };
}

void onNetworkChanged (GNetworkMonitor*, gboolean, gpointer gate)
{
    static_cast<NetworkGate*> (gate)->noteChange();
}

// Runs until cancelled: a monitor of its own on a main context of this
// thread's own (GIO's shared monitor would answer on whichever context first
// asked for it), telling each new state to the gate and to report, and each
// change of the network (its state the same or not) to the gate.
int watchNetwork (const AsyncControlBlock& control, const std::function<void (const NetworkState&)>& report, NetworkGate& gate)
{
    const auto tell = [&] (NetworkState state)
    {
        gate.set (state.available);
        report (state);
    };

    // Without GLib there is no monitor, and the network counts as available.
    if (! glibLibrary().open())
        return 0;

    auto* context = g_main_context_new();
    g_main_context_push_thread_default (context);

    const auto monitorType = G_OBJECT_TYPE (g_network_monitor_get_default());
    GError* error = nullptr;
    auto* monitor = static_cast<GNetworkMonitor*> (g_initable_new (monitorType, nullptr, &error, nullptr));

    if (monitor != nullptr)
    {
        ScopedInterruption interruption (control, [context] { g_main_context_wakeup (context); });
        // Every change counts for a transfer that waits, the ones that leave
        // the network available as well: a new route, a VPN coming up.
        g_signal_connect (monitor, "network-changed", G_CALLBACK (&onNetworkChanged), &gate);
        auto told = stateOf (monitor);
        tell (told);

        while (! control.isCancelled())
        {
            g_main_context_iteration (context, TRUE);

            if (const auto now = stateOf (monitor); now != told)
            {
                told = now;
                tell (told);
            }
        }

        g_object_unref (monitor);
    }

    g_main_context_pop_thread_default (context);
    g_main_context_unref (context);

    if (error != nullptr)
    {
        const std::string reason = error->message;
        g_error_free (error);
        throw ClientError (fmt::format ("the network monitor could not start: {}", reason));
    }

    return 0;
}
} // namespace

NetworkWatch::NetworkWatch (TaskRunner& tasks, Listener onChange)
    : shared (std::make_shared<Shared>())
{
    shared->listener = std::move (onChange);
    std::weak_ptr<Shared> weak = shared;

    auto report = deliverOnMessageThread<NetworkState> ([weak] (const NetworkState& state)
    {
        if (const auto alive = weak.lock())
        {
            alive->state = state;

            if (alive->listener)
                alive->listener (alive->state);
        }
    });

    cancel = tasks.call<int> (
        [gate = sharedGate, report] (const AsyncControlBlock& control, ProgressFunction) { return watchNetwork (control, report, *gate); },
        [] (int) {},
        {},
        // Without a monitor nothing is known, and the network keeps counting
        // as available: requests go out as they always do.
        [] (Failure) {});
}

NetworkWatch::~NetworkWatch()
{
    cancel();
}

NetworkState NetworkWatch::current() const
{
    return shared->state;
}
