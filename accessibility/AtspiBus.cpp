#include "accessibility/AtspiBus.h"

#include "platform/SessionBusAddress.h"

#include <cstdlib>

namespace atspi_bus
{
void close (GDBusConnection* bus)
{
    g_object_unref (bus);
}

GDBusConnection* open (const std::string& address, std::string& uniqueName, GCancellable* cancellable)
{
    // GIO would say Hello itself for a message bus connection, but with its
    // default time-out of 25 s and without the cancellable; a bus that
    // authenticates and then never answers would hold the thread, and the
    // window's closing, that long. So the connection is made as a plain one
    // and Hello is said here.
    GError* error = nullptr;
    auto* connection = g_dbus_connection_new_for_address_sync (address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                                                               nullptr, cancellable, &error);

    // No bus is an ordinary situation for a desktop without assistive
    // technology, not a fault.
    if (error != nullptr)
        g_error_free (error);

    if (connection == nullptr)
        return nullptr;

    auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
                                               nullptr, G_VARIANT_TYPE ("(s)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, cancellable, nullptr);

    if (reply == nullptr)
    {
        close (connection);
        return nullptr;
    }

    const gchar* name = nullptr;
    g_variant_get (reply, "(&s)", &name);
    uniqueName = name;
    g_variant_unref (reply);
    return connection;
}

std::string find (const std::string& sessionAddress, GCancellable* cancellable)
{
    if (const auto* direct = std::getenv ("AT_SPI_BUS_ADDRESS"); direct != nullptr && *direct != '\0')
        return direct;

    const auto session = sessionAddress.empty() ? sessionBusAddress() : sessionAddress;

    if (session.empty())
        return {};

    std::string ourName;
    auto* connection = open (session, ourName, cancellable);

    if (connection == nullptr)
        return {};

    std::string address;
    auto* reply = g_dbus_connection_call_sync (connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                               nullptr, G_VARIANT_TYPE ("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                               callTimeoutMs, cancellable, nullptr);

    if (reply != nullptr)
    {
        const gchar* text = nullptr;
        g_variant_get (reply, "(&s)", &text);
        address = text;
        g_variant_unref (reply);
    }

    close (connection);
    return address;
}

bool embed (GDBusConnection* bus, AtspiObjects& objects, GCancellable* cancellable)
{
    auto* reply = g_dbus_connection_call_sync (bus, "org.a11y.atspi.Registry", AtspiObjects::rootPath, "org.a11y.atspi.Socket", "Embed",
                                               g_variant_new ("((so))", objects.uniqueName.c_str(), AtspiObjects::rootPath),
                                               G_VARIANT_TYPE ("((so))"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                               cancellable, nullptr);

    if (reply == nullptr)
        return false;

    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get (reply, "((&s&o))", &name, &path);
    objects.desktopName = name;
    objects.desktopPath = path;
    g_variant_unref (reply);
    return true;
}
} // namespace atspi_bus
