#pragma once

#include "support/PrivateBus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testing_support
{
inline constexpr const char* logindManagerPath = "/org/freedesktop/login1";
inline constexpr const char* logindManagerInterface = "org.freedesktop.login1.Manager";

// A connection to the test's system bus that sends PrepareForSleep as logind
// does; it owns logind's name only when told to, and then hands out delay
// locks as logind does: the client's end of a pipe, which is let go when the
// client closes it.
class SleepAnnouncer
{
public:
    SleepAnnouncer (const std::string& busAddress, bool ownsLogindName)
        : bus (busAddress, [this, ownsLogindName] (GDBusConnection* connection)
          {
              static const GDBusInterfaceVTable vtable = { &inhibit, nullptr, nullptr, {} };
              return ! ownsLogindName
                  || serveObject (connection, "org.freedesktop.login1", logindManagerPath,
                                  "<node><interface name='org.freedesktop.login1.Manager'>"
                                  "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                  "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                  "<arg type='h' direction='out'/></method>"
                                  "<signal name='PrepareForSleep'><arg type='b'/></signal>"
                                  "</interface></node>",
                                  &vtable, this);
          })
    {
    }

    ~SleepAnnouncer()
    {
        bus.stop();

        if (heldEnd >= 0)
            ::close (heldEnd);
    }

    bool isReady() const { return bus.isReady(); }

    // How many delay locks were asked for, and whether the last one is still held.
    int locksTaken() const { return taken; }

    bool isLockHeld() const
    {
        const int end = heldEnd;

        if (end < 0)
            return false;

        pollfd hangUp { end, POLLIN, 0 };
        return ::poll (&hangUp, 1, 0) == 0;
    }

    void prepareForSleep (bool start)
    {
        bus.invoke ([start] (GDBusConnection* connection)
        {
            g_dbus_connection_emit_signal (connection, nullptr, logindManagerPath, logindManagerInterface, "PrepareForSleep",
                                           g_variant_new ("(b)", start), nullptr);
            g_dbus_connection_flush_sync (connection, nullptr, nullptr);
        });
    }

private:
    static void inhibit (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer self)
    {
        auto& logind = *static_cast<SleepAnnouncer*> (self);
        const gchar* what = nullptr;
        const gchar* mode = nullptr;
        g_variant_get (parameters, "(&s&s&s&s)", &what, nullptr, nullptr, &mode);
        int ends[2];

        if (g_strcmp0 (what, "sleep") != 0 || g_strcmp0 (mode, "delay") != 0 || ::pipe2 (ends, O_CLOEXEC) != 0)
        {
            g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.InvalidArgs", "not a sleep delay");
            return;
        }

        if (logind.heldEnd >= 0)
            ::close (logind.heldEnd);

        logind.heldEnd = ends[0];
        ++logind.taken;
        auto* handed = g_unix_fd_list_new_from_array (&ends[1], 1);
        g_dbus_method_invocation_return_value_with_unix_fd_list (invocation, g_variant_new ("(h)", 0), handed);
        g_object_unref (handed);
    }

    std::atomic<int> heldEnd { -1 };
    std::atomic<int> taken { 0 };
    BusThread bus; // last: its thread reads the fields above
};
} // namespace testing_support
