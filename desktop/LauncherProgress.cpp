#include "desktop/LauncherProgress.h"

#include "desktop/SessionBus.h"

#include <juce_core/juce_core.h>

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace
{
// Any valid path will do: listeners match on the interface and the URI.
std::string objectPathFor (const std::string& desktopEntryId)
{
    std::string path = "/com/canonical/unity/launcherentry/";

    for (const auto c : desktopEntryId)
        path += (std::isalnum (static_cast<unsigned char> (c)) != 0) ? c : '_';

    return path;
}
} // namespace

LauncherProgress::LauncherProgress (std::shared_ptr<SessionBus> sessionBus, const std::string& desktopEntryId)
    : bus (std::move (sessionBus)),
      appUri (applicationUri (desktopEntryId)),
      objectPath (objectPathFor (desktopEntryId))
{
}

std::string LauncherProgress::applicationUri (const std::string& desktopEntryId)
{
    return "application://" + desktopEntryId + ".desktop";
}

void LauncherProgress::setProgress (double fraction)
{
    // An unknown total is usually a moment between attempts or before the
    // reply's headers: the bar keeps what it shows rather than flickering.
    if (LauncherThrottle::percentOf (fraction) < 0)
        return;

    if (throttle.shouldPublish (fraction, juce::Time::getMillisecondCounterHiRes()))
        publish (LauncherThrottle::percentOf (fraction) / 100.0, true);
}

void LauncherProgress::hide()
{
    throttle.reset();

    if (shown)
        publish (0.0, false);
}

void LauncherProgress::publish (double progress, bool visible)
{
    shown = visible;

    bus->post ([uri = appUri, path = objectPath, progress = std::clamp (progress, 0.0, 1.0), visible] (GDBusConnection* connection)
    {
        GVariantBuilder properties;
        g_variant_builder_init (&properties, G_VARIANT_TYPE ("a{sv}"));
        g_variant_builder_add (&properties, "{sv}", "progress", g_variant_new_double (progress));
        g_variant_builder_add (&properties, "{sv}", "progress-visible", g_variant_new_boolean (visible ? TRUE : FALSE));

        // A failure here means the bus went away; the launcher is only a courtesy.
        g_dbus_connection_emit_signal (connection, nullptr, path.c_str(),
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new ("(sa{sv})", uri.c_str(), &properties),
                                       nullptr);
    });
}
