#include "desktop/PortalFolderChooser.h"

#include "StandInService.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using desktop_testing::StandInService;

namespace
{
const char* const fileChooserInterface =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

enum class Portal
{
    chooses,          // the user picks a folder: response 0 with its URI
    isCancelled,      // response 1
    endsOtherwise,    // response 2: the dialog could not be shown
    hasNoFileChooser, // the portal runs, without a back-end for this
};

// The portal as xdg-desktop-portal answers: the request's object path at
// once, the user's answer later as the Response signal on that path.
std::unique_ptr<StandInService> portalOn (const std::string& address, Portal behaviour, std::string chosenUri)
{
    // The behaviour and the URI are captured by copy, since the handler runs long after portalOn
    // has returned.
    return std::make_unique<StandInService> (
        address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", fileChooserInterface,
        [behaviour, chosenUri] (GDBusConnection* connection, const char* sender, const char*, GVariant* parameters,
                                GDBusMethodInvocation* invocation)
        {
            if (behaviour == Portal::hasNoFileChooser)
            {
                // Answers the call itself with an error, so there is no request path and no
                // Response signal to wait for.
                g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no back-end");
                return;
            }

            // The third argument holds the options. The child comes with a reference of its own,
            // released below.
            GVariant* options = g_variant_get_child_value (parameters, 2);
            // Stays "t" if the caller sent no handle_token. With "&s" the lookup gives a pointer
            // into options, so the path must be built before options is released.
            const gchar* token = "t";
            g_variant_lookup (options, "handle_token", "&s", &token);
            // The path uses the caller's unique bus name without its colon and with dots as
            // underscores: ":1.42" becomes "1_42". A caller can thus work out the path beforehand
            // from its own name and token.
            std::string senderPart = sender + 1;

            for (auto& c : senderPart)
                if (c == '.')
                    c = '_';

            const auto handle = "/org/freedesktop/portal/desktop/request/" + senderPart + "/" + token;
            g_variant_unref (options);
            // The reply is sent before the signal, and the signal follows at once. A caller that
            // subscribed only after reading the reply could miss it.
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(o)", handle.c_str()));

            GVariantBuilder results;
            g_variant_builder_init (&results, G_VARIANT_TYPE ("a{sv}"));
            // Holds for endsOtherwise, which has no branch below. Only chooses puts anything in
            // the results; the other answers carry an empty dictionary.
            guint32 response = 2;

            if (behaviour == Portal::chooses)
            {
                const gchar* uris[] = { chosenUri.c_str(), nullptr };
                // The builder takes over the new value, and g_variant_new below uses up the
                // builder, so neither is released here.
                g_variant_builder_add (&results, "{sv}", "uris", g_variant_new_strv (uris, -1));
                response = 0;
            }
            else if (behaviour == Portal::isCancelled)
            {
                response = 1;
            }

            // Addressed to the caller alone, on the request's path instead of the portal's own.
            g_dbus_connection_emit_signal (connection, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                           g_variant_new ("(ua{sv})", response, &results), nullptr);
        });
}

// Browse through the desktop's portal: its folder dialog where it answers,
// the program's own chooser where it cannot; the same folder either way.
TEST (PortalFolderChooser, AsksThePortalElseTheChooserItHad)
{
    testing_support::TemporaryUserFolders folders;
    const auto start = folders.home;
    // Characters a URI carries escaped.
    const auto chosen = folders.home.getChildFile (juce::CharPointer_UTF8 ("T\xc3\xa9l\xc3\xa9" "chargements #2 50%"));
    // The literal for the name is split after \xa9 because a hex escape runs on through every hex
    // digit, and the c that follows is one.
    ASSERT_TRUE (chosen.createDirectory());
    // The same name as a URI: é becomes %C3%A9, the space %20, # becomes %23 and % becomes %25.
    // The chooser has to decode it back to the folder.
    const auto chosenUri = "file://" + folders.home.getFullPathName().toStdString() + "/T%C3%A9l%C3%A9chargements%20%232%2050%25";
    // Never created; it only has to differ from chosen, so that the result tells which chooser
    // gave it.
    const auto fromFallback = folders.home.getChildFile ("from the fallback");

    enum class Bus { none, withoutPortal, withPortal };

    const struct
    {
        const char* name;
        Bus bus;
        Portal portal;
        bool portalAsked, fallbackAsked;
        // nullopt means that the user chose nothing, as after a cancel.
        std::optional<juce::File> result;
    } cases[] = {
        { "the portal's dialog chooses a folder", Bus::withPortal, Portal::chooses, true, false, chosen },
        { "the user cancels the portal's dialog", Bus::withPortal, Portal::isCancelled, true, false, std::nullopt },
        { "the portal's dialog ends otherwise", Bus::withPortal, Portal::endsOtherwise, true, true, fromFallback },
        { "a portal without a file chooser", Bus::withPortal, Portal::hasNoFileChooser, true, true, fromFallback },
        { "no portal on the bus", Bus::withoutPortal, Portal::chooses, false, true, fromFallback },
        { "no session bus", Bus::none, Portal::chooses, false, true, fromFallback },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<testing_support::PrivateBus> bus;
        std::unique_ptr<StandInService> portal;

        if (c.bus != Bus::none)
        {
            bus.emplace();

            if (! bus->running())
                GTEST_SKIP() << "dbus-daemon could not be started: no private session bus for this test";

            if (c.bus == Bus::withPortal)
            {
                portal = portalOn (bus->address, c.portal, chosenUri);
                ASSERT_TRUE (portal->isReady());
            }
        }

        std::vector<juce::File> fallbackStarts;
        PortalFolderChooser chooser (
            testing_support::testTasks(),
            [&] (const juce::File& s) -> std::optional<juce::File>
            {
                // Keeps the start folder of each call, so the test sees both whether the fallback
                // ran and what it was given.
                fallbackStarts.push_back (s);
                return fromFallback;
            },
            bus.has_value() ? bus->address : std::string());

        // The call returns the final answer, so the checks after it need no waiting. The last
        // argument is the window's id, seen again below as x11:2a, in hex without a prefix.
        EXPECT_EQ (c.result, chooser.choose ("Choose save location", start, 0x2a));
        // Comparing whole lists also catches a fallback that is asked twice.
        EXPECT_EQ (c.fallbackAsked ? std::vector<juce::File> { start } : std::vector<juce::File>(), fallbackStarts);

        const auto calls = portal != nullptr ? portal->calls() : std::vector<desktop_testing::ReceivedCall>();
        ASSERT_EQ (c.portalAsked ? 1u : 0u, calls.size());

        if (c.portalAsked)
        {
            // The dialog is for a folder, over the program's window, opening where the field points.
            EXPECT_EQ ("OpenFile", calls[0].method);
            const auto& arguments = calls[0].arguments;
            // Position 0 ties the match to the start of the text, so the window and the title must
            // be the first two arguments.
            EXPECT_EQ (0u, arguments.find ("('x11:2a', 'Choose save location', {")) << arguments;
            EXPECT_NE (std::string::npos, arguments.find ("'directory': <true>")) << arguments;
            EXPECT_NE (std::string::npos, arguments.find ("'modal': <true>")) << arguments;
            // The b'...' form is how GVariant prints a byte string: the folder goes as raw path
            // bytes, not as a text string or a URI.
            EXPECT_NE (std::string::npos, arguments.find ("'current_folder': <b'" + start.getFullPathName().toStdString() + "'>"))
                << arguments;
            // Only the beginning of the token is compared, hence no closing quote in the pattern.
            EXPECT_NE (std::string::npos, arguments.find ("'handle_token': <'kestrune_")) << arguments;
        }
    }
}
} // namespace
