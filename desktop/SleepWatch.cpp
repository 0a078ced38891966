#include "desktop/SleepWatch.h"

#include "async/AsyncCall.h"
#include "async/TaskRunner.h"
#include "desktop/BusConnection.h"
#include "platform/GLibLibrary.h"

#include <gio/gio.h>

#include <utility>

struct SleepWatch::Shared
{
    std::function<void (bool)> listener;
    bool listening = false;
    bool asleep = false;
};

namespace
{
// What the watch's worker tells: that the bus listens, or a change of sleep.
struct SleepReport
{
    bool listening = false;
    bool asleep = false;
};

using Report = std::function<void (const SleepReport&)>;

void onPrepareForSleep (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer report)
{
    if (! g_variant_is_of_type (parameters, G_VARIANT_TYPE ("(b)")))
        return;

    gboolean start = FALSE;
    g_variant_get (parameters, "(b)", &start);
    (*static_cast<const Report*> (report)) ({ true, start != FALSE });
}

// Runs until cancelled: subscribes to PrepareForSleep on a main context of
// this thread's own and tells each signal. A round trip to the bus after the
// subscription shows that the bus has taken it.
int watchSleep (const AsyncControlBlock& control, const std::string& address, std::chrono::milliseconds timeout, const Report& report)
{
    if (address.empty())
        return 0;

    const auto connection = openBusConnection (address, timeout, control);

    if (connection == nullptr)
        return 0;

    auto* context = g_main_context_new();
    g_main_context_push_thread_default (context);

    {
        ScopedInterruption interruption (control, [context] { g_main_context_wakeup (context); });
        const auto subscription = g_dbus_connection_signal_subscribe (connection.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                                      "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                                                      G_DBUS_SIGNAL_FLAGS_NONE, &onPrepareForSleep,
                                                                      const_cast<Report*> (&report), nullptr);
        auto* reply = g_dbus_connection_call_sync (connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE ("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, (gint) timeout.count(), nullptr, nullptr);

        if (reply != nullptr)
        {
            g_variant_unref (reply);
            report ({ true, false });

            while (! control.isCancelled())
                g_main_context_iteration (context, TRUE);
        }

        g_dbus_connection_signal_unsubscribe (connection.get(), subscription);
    }

    g_main_context_pop_thread_default (context);
    g_main_context_unref (context);
    return 0;
}
} // namespace

SleepWatch::SleepWatch (TaskRunner& tasks, std::function<void (bool)> onChange, std::string busAddress, std::chrono::milliseconds connectTimeout)
    : shared (std::make_shared<Shared>())
{
    shared->listener = std::move (onChange);
    std::weak_ptr<Shared> weak = shared;

    auto report = deliverOnMessageThread<SleepReport> ([weak] (const SleepReport& told)
    {
        const auto alive = weak.lock();

        if (alive == nullptr)
            return;

        alive->listening = told.listening;

        if (told.asleep == alive->asleep)
            return;

        alive->asleep = told.asleep;

        if (alive->listener)
            alive->listener (told.asleep);
    });

    cancel = tasks.call<int> (
        [report, address = std::move (busAddress), connectTimeout] (const AsyncControlBlock& control, ProgressFunction)
        { return watchSleep (control, address, connectTimeout, report); },
        [] (int) {},
        {},
        [] (std::exception_ptr) {});
}

SleepWatch::~SleepWatch()
{
    cancel();
}

bool SleepWatch::isListening() const
{
    return shared->listening;
}

bool SleepWatch::isAsleep() const
{
    return shared->asleep;
}
