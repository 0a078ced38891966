/*
 * Runs a private bus connection on its own thread and keeps the messages that reach it, so that a
 * test can wait for them and look at their fields. The connection calls setUp first, which
 * subscribes to launcher updates and may also serve the notification object. Both callbacks end in
 * record, which appends under the mutex and wakes waitFor. The listener has to be ready before the
 * code under test sends anything, and it has to outlive the copies it hands out, because they
 * share its GVariant references.
 */
#pragma once

#include "support/PrivateBus.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace desktop_testing
{
// One message the listener saw: its member and its arguments as GVariant text.
struct Heard
{
    std::string member;
    std::string arguments;
    GVariant* value = nullptr; // owned reference, kept for field checks
};

// Listens on a private bus: records launcher signals and, when asked, owns
// the notification service name and records what it is sent.
class BusListener
{
public:
    BusListener (const std::string& busAddress, bool actAsNotificationServer)
        : serveNotifications (actAsNotificationServer),
          bus (busAddress, [this] (GDBusConnection* connection) { return setUp (connection); })
    {
    }

    ~BusListener()
    {
        // The bus stops first, so that no callback can add to the list while its references are
        // released.
        bus.stop();

        for (auto& h : heard)
            g_variant_unref (h.value);
    }

    bool isReady() const { return bus.isReady(); }

    // Waits until at least count messages have arrived; returns a copy of them.
    std::vector<Heard> waitFor (std::size_t count, int timeoutMs = 20000)
    {
        // The predicate also covers messages that came before the call, so an early arrival is not
        // missed. On a timeout the result holds fewer than count messages, so callers must check
        // its size.
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return heard.size() >= count; });
        return heard;
    }

    std::vector<Heard> snapshot()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return heard;
    }

private:
    bool setUp (GDBusConnection* connection)
    {
        // The null sender and object path match any sender and any path.
        g_dbus_connection_signal_subscribe (connection, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                            nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);

        if (! serveNotifications)
            return true;

        static const char* introspection =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
            "</interface></node>";
        static const GDBusInterfaceVTable vtable = { &onMethodCall, nullptr, nullptr, {} };
        return testing_support::serveObject (connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                             introspection, &vtable, this);
    }

    void record (const char* member, GVariant* parameters)
    {
        // TRUE adds type annotations to the text. GLib allocates it, so it is freed once the
        // string in Heard has its copy.
        auto* text = g_variant_print (parameters, TRUE);
        std::lock_guard<std::mutex> lock (mutex);
        // The parameters belong to the caller and may go when the callback returns, so the entry
        // takes a reference of its own, released in the destructor.
        heard.push_back ({ member, text, g_variant_ref (parameters) });
        g_free (text);
        changed.notify_all();
    }

    static void onSignal (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* parameters, gpointer self)
    {
        static_cast<BusListener*> (self)->record (member, parameters);
    }

    static void onMethodCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* listener = static_cast<BusListener*> (self);

        if (g_strcmp0 (method, "Notify") == 0)
        {
            listener->record (method, parameters);
            // The increment comes first, so ids start at 1; the notification protocol does not
            // allow 0 as an id.
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(u)", ++listener->lastId));
        }
        else if (g_strcmp0 (method, "GetCapabilities") == 0)
        {
            // The "^as" format reads a plain string array up to its null entry, so that entry must
            // stay last.
            const gchar* capabilities[] = { "body", "body-markup", nullptr };
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(^as)", capabilities));
        }
        else
        {
            // Of the three methods declared in setUp, this leaves GetServerInformation, which
            // returns four strings.
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(ssss)", "test", "test", "1", "1.2"));
        }
    }

    bool serveNotifications;
    // Guards heard, which the bus thread fills and the test's thread copies.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Heard> heard;
    guint32 lastId = 0;
    testing_support::BusThread bus; // last: its thread calls into everything above
};
} // namespace desktop_testing
