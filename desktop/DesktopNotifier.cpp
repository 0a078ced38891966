#include "desktop/DesktopNotifier.h"

#include "desktop/SessionBus.h"

#include <gio/gio.h>

#include <utility>

namespace
{
// Let the server decide how long the notice stays.
constexpr gint32 serverDefaultTimeout = -1;
} // namespace

DesktopNotifier::DesktopNotifier (std::shared_ptr<SessionBus> sessionBus, Identity senderIdentity)
    : bus (std::move (sessionBus)),
      identity (std::move (senderIdentity))
{
}

void DesktopNotifier::show (const juce::String& summary, const juce::String& body, const std::string& category)
{
    // Most servers read the body as markup: a file name with "<" or "&" in it
    // must show as written. Quotes need no escaping outside attributes.
    const auto escapedBody = body.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");

    bus->post ([sender = identity, summary = summary.toStdString(), body = escapedBody.toStdString(), category] (GDBusConnection* connection)
    {
        GVariantBuilder actions;
        g_variant_builder_init (&actions, G_VARIANT_TYPE ("as"));

        GVariantBuilder hints;
        g_variant_builder_init (&hints, G_VARIANT_TYPE ("a{sv}"));
        g_variant_builder_add (&hints, "{sv}", "desktop-entry", g_variant_new_string (sender.desktopEntryId.c_str()));
        g_variant_builder_add (&hints, "{sv}", "category", g_variant_new_string (category.c_str()));

        auto* parameters = g_variant_new ("(susssasa{sv}i)",
                                          sender.applicationName.c_str(),
                                          0u,
                                          sender.iconName.c_str(),
                                          summary.c_str(),
                                          body.c_str(),
                                          &actions,
                                          &hints,
                                          serverDefaultTimeout);

        // No callback: the message goes out flagged as needing no reply, and
        // none is waited for. A missing server is the bus's error to drop.
        g_dbus_connection_call (connection,
                                "org.freedesktop.Notifications",
                                "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications",
                                "Notify",
                                parameters,
                                nullptr,
                                G_DBUS_CALL_FLAGS_NONE,
                                -1,
                                nullptr,
                                nullptr,
                                nullptr);
    });
}
