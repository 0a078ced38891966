#include "platform/SessionBusAddress.h"

#include <juce_core/juce_core.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// GIO's own escaping, which the bus daemon and every GIO client read back.
std::string gioEscaped (const std::string& text)
{
    auto* escaped = g_dbus_address_escape_value (text.c_str());
    std::string result (escaped);
    g_free (escaped);
    return result;
}
} // namespace

TEST (SessionBusAddress, TheAddressComesFromTheEnvironmentAndNeverStartsABus)
{
    const auto saved = [] (const char* name) -> std::optional<std::string>
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    };
    const auto savedAddress = saved ("DBUS_SESSION_BUS_ADDRESS");
    const auto savedRuntime = saved ("XDG_RUNTIME_DIR");
    const auto restore = [] (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    };

    // A folder name with characters an address must escape.
    const auto runtime = juce::File::createTempFile ("run time,=%");
    ASSERT_TRUE (runtime.createDirectory());

    ::setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
    EXPECT_EQ (sessionBusAddress(), "unix:path=/run/user/1000/bus");

    // Without the variable, only an existing user-bus socket counts; GIO's own
    // fallback would launch a new bus.
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (sessionBusAddress(), "");

    const auto socketFile = runtime.getChildFile ("bus");
    ASSERT_TRUE (socketFile.create()); // a plain file is no socket
    EXPECT_EQ (sessionBusAddress(), "");

    ASSERT_TRUE (socketFile.deleteFile());
    const auto listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un socketAddress {};
    socketAddress.sun_family = AF_UNIX;
    std::snprintf (socketAddress.sun_path, sizeof (socketAddress.sun_path), "%s", socketFile.getFullPathName().toRawUTF8());
    ASSERT_EQ (::bind (listening, reinterpret_cast<sockaddr*> (&socketAddress), sizeof (socketAddress)), 0);
    EXPECT_EQ (sessionBusAddress(), "unix:path=" + gioEscaped (socketFile.getFullPathName().toStdString()));
    ::close (listening);

    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (sessionBusAddress(), "");

    restore ("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    restore ("XDG_RUNTIME_DIR", savedRuntime);
    runtime.deleteRecursively();
}

TEST (SessionBusAddress, ValuesAreEscapedAsGioEscapesThem)
{
    for (const std::string text : { "/run/user/1000/bus", "/tmp/a b", "/tmp/x,y=z;w", "/tmp/100%", "/tmp/\xe3\x83\x90\xe3\x82\xb9",
                                    "-_/.\\*", "" })
        EXPECT_EQ (escapedBusAddressValue (text), gioEscaped (text)) << text;
}
