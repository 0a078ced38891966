/*
 * Follows the computer's sleep and wake through logind on a long-running worker. The worker
 * subscribes to the signal, takes a lock that delays sleep, and then runs its own main context
 * until the destructor cancels it. Each signal first runs the prepare callback on the worker, then
 * sends a report to the message thread, which updates the shared flags and calls the listener on a
 * change. The lock is given up only after prepare has returned, so that work is done before the
 * computer sleeps.
 */
#include "desktop/SleepWatch.h"

#include "async/AsyncCall.h"
#include "async/TaskRunner.h"
#include "desktop/BusConnection.h"
#include "platform/GLibLibrary.h"

#include <gio/gio.h>

#include <utility>

#include <unistd.h>

// Owned by the SleepWatch and reached from reports through a weak pointer, so a report that
// arrives after its destruction is dropped.
struct SleepWatch::Shared
{
    Listener listener;
    bool listening = false;
    bool asleep = false;
};

namespace
{
constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";

// What the watch's worker tells: that the bus listens, or a change of sleep.
struct SleepReport
{
    bool listening = false;
    bool asleep = false;
};

// The watch's worker: its connection, its lock and whom it tells.
struct Watching
{
    // The connection and the cancellable are borrowed from watchSleep, which outlives this
    // object's use of them.
    GDBusConnection* connection;
    GCancellable* cancellable;
    std::chrono::milliseconds timeout;
    std::function<void (const SleepReport&)> report;
    SleepWatch::Listener prepare;
    // An owned file descriptor, or -1 while no lock is held.
    int delayLock = -1;

    // Without logind (or where it refuses) there is no lock: sleep comes
    // without waiting, and a transfer the computer stopped is left to the
    // download's own watch of the network.
    void takeDelayLock()
    {
        GUnixFDList* descriptors = nullptr;
        auto* reply = g_dbus_connection_call_with_unix_fd_list_sync (
            connection, logindName, managerPath, managerInterface, "Inhibit",
            g_variant_new ("(ssss)", "sleep", "Kestrune downloader", "Ending the download's transfer", "delay"),
            G_VARIANT_TYPE ("(h)"), G_DBUS_CALL_FLAGS_NONE, (gint) timeout.count(), nullptr, &descriptors, cancellable, nullptr);

        if (reply != nullptr)
        {
            gint32 index = -1;
            g_variant_get (reply, "(h)", &index);

            // The reply holds an index into the list of descriptors, not a descriptor.
            // g_unix_fd_list_get returns a duplicate, so the list can be released below while the
            // lock stays held; on an error it gives -1, which means no lock.
            if (descriptors != nullptr)
                delayLock = g_unix_fd_list_get (descriptors, index, nullptr);

            g_variant_unref (reply);
        }

        if (descriptors != nullptr)
            g_object_unref (descriptors);
    }

    // Closing the descriptor is what tells logind that sleep may go on. Setting -1 afterwards
    // makes a second call harmless.
    void letGoOfDelayLock()
    {
        if (delayLock >= 0)
            ::close (delayLock);

        delayLock = -1;
    }

    // The order matters: prepare runs here, on the worker, while the lock still holds sleep back,
    // whereas the report is only handed over and the listener may run later. On waking a new lock
    // is taken for the next sleep, unless one is still held, which would otherwise be overwritten
    // and leak.
    void sleepChanged (bool asleep)
    {
        if (prepare)
            prepare (asleep);

        report ({ true, asleep });

        if (asleep)
            letGoOfDelayLock();
        else if (delayLock < 0)
            takeDelayLock();
    }
};

void onPrepareForSleep (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer watching)
{
    if (! g_variant_is_of_type (parameters, G_VARIANT_TYPE ("(b)")))
        return;

    gboolean start = FALSE;
    g_variant_get (parameters, "(b)", &start);
    static_cast<Watching*> (watching)->sleepChanged (start != FALSE);
}

// Runs until cancelled: subscribes to PrepareForSleep on a main context of
// this thread's own and tells each signal. The answer to the lock's request
// (or to a plain round trip, where there is no lock to ask for) shows that
// the bus has taken the subscription.
int watchSleep (const AsyncControlBlock& control, const std::string& address, std::chrono::milliseconds timeout,
                std::function<void (const SleepReport&)> report, SleepWatch::Listener prepare)
{
    if (address.empty())
        return 0;

    const auto connection = openBusConnection (address, timeout, control);

    if (connection == nullptr)
        return 0;

    auto* context = g_main_context_new();
    auto* cancellable = g_cancellable_new();
    // Pushed before subscribing, so that the signal is delivered in the loop below and not on some
    // other thread's context.
    g_main_context_push_thread_default (context);
    Watching watching { connection.get(), cancellable, timeout, std::move (report), std::move (prepare) };

    {
        ScopedInterruption interruption (control, [context, cancellable]
        {
            g_cancellable_cancel (cancellable);
            g_main_context_wakeup (context);
        });

        // Subscribed before the lock is requested, so a sleep announced in between is queued on
        // the context instead of missed.
        const auto subscription = g_dbus_connection_signal_subscribe (connection.get(), logindName, managerInterface, "PrepareForSleep",
                                                                      managerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                      &onPrepareForSleep, &watching, nullptr);
        watching.takeDelayLock();
        // This round trip is made whether or not a lock was granted. Without its reply the loop is
        // skipped and isListening stays false.
        auto* reply = g_dbus_connection_call_sync (connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE ("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, (gint) timeout.count(), cancellable, nullptr);

        if (reply != nullptr)
        {
            g_variant_unref (reply);
            // Sent before the loop runs any queued signal, so it can't overwrite a sleep that was
            // announced meanwhile.
            watching.report ({ true, false });

            // Blocks until a signal or the interruption's wakeup, then tests for the cancel again.
            while (! control.isCancelled())
                g_main_context_iteration (context, TRUE);
        }

        // The subscription points at watching, a local, so it ends before that goes out of scope.
        // Giving up the lock here keeps an ended watch from delaying sleep.
        g_dbus_connection_signal_unsubscribe (connection.get(), subscription);
        watching.letGoOfDelayLock();
    }

    g_main_context_pop_thread_default (context);
    g_object_unref (cancellable);
    g_main_context_unref (context);
    return 0;
}
} // namespace

SleepWatch::SleepWatch (TaskRunner& tasks, Listener onChange, Listener prepare, std::string busAddress, std::chrono::milliseconds connectTimeout)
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

        // The listener hears changes only: the first report, listening and awake, sets the
        // listening flag but matches the initial awake state and goes no further.
        if (told.asleep == alive->asleep)
            return;

        alive->asleep = told.asleep;

        if (alive->listener)
            alive->listener (told.asleep);
    });

    cancel = tasks.call<int> (
        [report, prepare = std::move (prepare), address = std::move (busAddress), connectTimeout] (const AsyncControlBlock& control, ProgressFunction)
        { return watchSleep (control, address, connectTimeout, report, prepare); },
        [] (int) {},
        {},
        [] (Failure) {});
}

SleepWatch::~SleepWatch()
{
    // Asks the worker to stop; its interruption wakes the loop, which otherwise has no end.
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
