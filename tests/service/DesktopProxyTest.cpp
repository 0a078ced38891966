#include "ServiceTestSupport.h"

#include "support/PrivateBus.h"
#include "errors/Errors.h"
#include "service/transport/DesktopProxy.h"
#include "service/updates/UpdateInfo.h"
#include "support/ChildProcess.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

using service_testing::messageOfThrown;

TEST (DesktopProxyAnswers, TheFirstUsableAnswerBecomesCurlsProxy)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> answers;
        std::optional<std::string> expected;
    };

    const Case cases[] = {
        { "direct", { "direct://" }, "" },
        { "http proxy", { "http://proxy.lan:3128" }, "http://proxy.lan:3128" },
        { "with credentials", { "http://me:secret@proxy.lan:3128" }, "http://me:secret@proxy.lan:3128" },
        { "https proxy", { "https://proxy.lan:443" }, "https://proxy.lan:443" },
        { "socks means version 5, names resolved by the proxy", { "socks://proxy.lan:1080" }, "socks5h://proxy.lan:1080" },
        { "socks5", { "socks5://proxy.lan:1080" }, "socks5h://proxy.lan:1080" },
        { "socks4a", { "socks4a://proxy.lan:1080" }, "socks4a://proxy.lan:1080" },
        { "socks4", { "socks4://proxy.lan:1080" }, "socks4://proxy.lan:1080" },
        { "order kept", { "http://first:1", "direct://" }, "http://first:1" },
        { "direct as the fallback", { "direct://", "http://second:1" }, "" },
        { "unknown kinds skipped", { "ftp://proxy.lan:21", "http://proxy.lan:3128" }, "http://proxy.lan:3128" },
        { "no host skipped", { "http://", "direct://" }, "" },
        { "not an address", { "proxy.lan:3128" }, std::nullopt },
        { "nothing usable", { "ftp://proxy.lan:21" }, std::nullopt },
        { "no answers", {}, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (curlProxyFromResolverAnswers (c.answers), c.expected) << c.name;
}

namespace
{
using testing_support::EnvironmentChange;

// A proxy on loopback that records every request it is sent and answers as
// the origin would: a bare name for each file, /hop/N redirecting to /hop/N-1,
// and the automatic configuration script at /proxy.pac, which sends every
// host but 127.0.0.1 to this proxy.
class RecordingProxy
{
public:
    RecordingProxy()
    {
        http.server.Get ("/proxy.pac", [this] (const httplib::Request&, httplib::Response& response)
        {
            response.set_content (fmt::format ("function FindProxyForURL (url, host) {{\n"
                                               "  if (host == \"127.0.0.1\") return \"DIRECT\";\n"
                                               "  return \"PROXY 127.0.0.1:{}\";\n"
                                               "}}\n", http.port),
                                  "application/x-ns-proxy-autoconfig");
        });
        http.server.Get (".*", [this] (const httplib::Request& request, httplib::Response& response)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                seen.push_back (request.target);
            }

            const auto hop = request.target.find ("/hop/");

            if (hop != std::string::npos)
            {
                const auto left = std::stoi (request.target.substr (hop + 5));
                response.set_redirect (left == 0 ? "/file" : fmt::format ("/hop/{}", left - 1), 302);
                return;
            }

            response.set_content ("via the proxy", "text/plain");
        });
        http.start();
    }

    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return seen;
    }

    testing_support::LocalHttpServer http;

private:
    std::mutex mutex;
    std::vector<std::string> seen;
};

// Writes the desktop's proxy settings through GSettings, as the desktop's own
// network settings do; the environment chooses where they are kept.
void setDesktopProxy (const char* mode, const std::string& httpHost, int httpPort, const std::string& autoconfigUrl)
{
    auto* proxy = g_settings_new ("org.gnome.system.proxy");
    auto* http = g_settings_new ("org.gnome.system.proxy.http");
    g_settings_set_string (proxy, "mode", mode);
    g_settings_set_string (proxy, "autoconfig-url", autoconfigUrl.c_str());
    g_settings_set_string (http, "host", httpHost.c_str());
    g_settings_set_int (http, "port", httpPort);
    g_settings_sync();
    g_object_unref (http);
    g_object_unref (proxy);
}

std::string getText (const std::string& address)
{
    AsyncControlBlock control;
    return httpGetText (control, address);
}

// A home of the test's own in which GLib keeps settings in a plain file, and
// GIO's GNOME proxy resolver reads them; no proxy variables reach libcurl.
std::vector<EnvironmentChange> desktopEnvironment (const juce::File& home, const std::optional<std::string>& bus)
{
    return { { "GSETTINGS_BACKEND", "keyfile" },
             { "XDG_CONFIG_HOME", home.getFullPathName().toStdString() },
             { "XDG_CURRENT_DESKTOP", "GNOME" },
             { "GIO_USE_PROXY_RESOLVER", "gnome" },
             { "DBUS_SESSION_BUS_ADDRESS", bus },
             { "http_proxy", std::nullopt }, { "https_proxy", std::nullopt }, { "HTTPS_PROXY", std::nullopt },
             { "all_proxy", std::nullopt }, { "ALL_PROXY", std::nullopt },
             { "no_proxy", std::nullopt }, { "NO_PROXY", std::nullopt } };
}

#define EXPECT_DESKTOP_CHILD_PASSED(testName, bus)                                                         \
    do                                                                                                     \
    {                                                                                                      \
        service_testing::TemporaryFolder home;                                                             \
        EXPECT_CHILD_REPORTED_PASS (testing_support::runTestInChild (testName, desktopEnvironment (home.folder, bus)), \
                                    testName, "the desktop's settings could not be set up");               \
    } while (false)

// In a child set up as above: every request the program makes, redirects
// included, goes to the proxy; a name that cannot be looked up proves it, as
// only the proxy can answer for it.
void expectEveryRequestThroughTheProxy (RecordingProxy& proxy)
{
    EXPECT_EQ (getText ("http://updates.kestrune.invalid/file?x=1"), "via the proxy");
    EXPECT_EQ (getText ("http://updates.kestrune.invalid/hop/2"), "via the proxy");
    EXPECT_EQ (proxy.requests(), (std::vector<std::string> { "http://updates.kestrune.invalid/file?x=1",
                                                             "http://updates.kestrune.invalid/hop/2",
                                                             "http://updates.kestrune.invalid/hop/1",
                                                             "http://updates.kestrune.invalid/hop/0",
                                                             "http://updates.kestrune.invalid/file" }));
}
} // namespace

TEST (DesktopProxy, ManualProxyCarriesEveryRequest)
{
    EXPECT_DESKTOP_CHILD_PASSED ("DesktopProxyChild.DISABLED_ManualProxy", std::nullopt);
}

TEST (DesktopProxyChild, DISABLED_ManualProxy)
{
    RecordingProxy proxy;
    setDesktopProxy ("manual", "127.0.0.1", proxy.http.port, "");
    SKIP_CHILD_UNLESS (std::string (G_OBJECT_TYPE_NAME (g_proxy_resolver_get_default())) == "GProxyResolverGnome");

    expectEveryRequestThroughTheProxy (proxy);

    // The desktop's default exceptions (loopback among them) go directly.
    testing_support::LocalHttpServer origin;
    origin.server.Get ("/file", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("direct", "text/plain"); });
    origin.start();
    EXPECT_EQ (getText (origin.url ("/file")), "direct");
    EXPECT_EQ (proxy.requests().size(), 5u);

    testing_support::reportToParent (testing_support::childPassed);
}

// Evaluating the script takes GLib's helper service (glib-pacrunner, started
// on the session bus) and libproxy's script engine (libproxy1-plugin-webkit).
TEST (DesktopProxy, AutomaticConfigurationCarriesEveryRequest)
{
    testing_support::PrivateBus bus ("/usr/share/dbus-1/services");

    if (! bus.running())
        GTEST_SKIP() << "no private session bus here";

    EXPECT_DESKTOP_CHILD_PASSED ("DesktopProxyChild.DISABLED_AutomaticConfiguration", bus.address);
}

TEST (DesktopProxyChild, DISABLED_AutomaticConfiguration)
{
    RecordingProxy proxy;
    setDesktopProxy ("auto", "", 0, proxy.http.url ("/proxy.pac"));
    SKIP_CHILD_UNLESS (std::string (G_OBJECT_TYPE_NAME (g_proxy_resolver_get_default())) == "GProxyResolverGnome");

    expectEveryRequestThroughTheProxy (proxy);

    testing_support::reportToParent (testing_support::childPassed);
}

TEST (DesktopProxy, WithoutSettingsNothingChanges)
{
    EXPECT_DESKTOP_CHILD_PASSED ("DesktopProxyChild.DISABLED_NoSettings", std::nullopt);
}

TEST (DesktopProxyChild, DISABLED_NoSettings)
{
    testing_support::LocalHttpServer origin;
    int seen = 0;
    origin.server.Get ("/file", [&] (const httplib::Request&, httplib::Response& response)
    {
        ++seen;
        response.set_content ("direct", "text/plain");
    });
    origin.start();
    SKIP_CHILD_UNLESS (std::string (G_OBJECT_TYPE_NAME (g_proxy_resolver_get_default())) == "GProxyResolverGnome");

    AsyncControlBlock control;
    EXPECT_EQ (desktopProxyFor (control, "http://updates.kestrune.invalid/file", std::chrono::seconds (8)), std::nullopt);
    EXPECT_EQ (getText (origin.url ("/file")), "direct");
    EXPECT_EQ (seen, 1);
    EXPECT_EQ (getText (origin.url ("/file?again")), "direct");
    EXPECT_EQ (seen, 2);

    testing_support::reportToParent (testing_support::childPassed);
}

// A proxy named in the environment wins over the desktop's: that is what a
// person who starts the program from a shell with the variables set meant,
// and it is how the program behaved before it read the desktop's settings.
TEST (DesktopProxy, TheEnvironmentsProxyWins)
{
    EXPECT_DESKTOP_CHILD_PASSED ("DesktopProxyChild.DISABLED_EnvironmentWins", std::nullopt);
}

TEST (DesktopProxyChild, DISABLED_EnvironmentWins)
{
    RecordingProxy desktops, environments;
    setDesktopProxy ("manual", "127.0.0.1", desktops.http.port, "");
    ::setenv ("http_proxy", environments.http.url ("").c_str(), 1);

    EXPECT_EQ (getText ("http://updates.kestrune.invalid/file"), "via the proxy");
    EXPECT_EQ (environments.requests(), (std::vector<std::string> { "http://updates.kestrune.invalid/file" }));
    EXPECT_TRUE (desktops.requests().empty());

    testing_support::reportToParent (testing_support::childPassed);
}

// An automatic configuration that cannot be evaluated (no session bus to
// start the helper on) fails the request with a reason that names the proxy
// settings, instead of silently going elsewhere.
TEST (DesktopProxy, AutomaticConfigurationWithoutHelperIsAProxyFailure)
{
    EXPECT_DESKTOP_CHILD_PASSED ("DesktopProxyChild.DISABLED_AutomaticConfigurationWithoutHelper",
                                 std::string ("unix:path=/nonexistent/kestrune-bus"));
}

TEST (DesktopProxyChild, DISABLED_AutomaticConfigurationWithoutHelper)
{
    RecordingProxy proxy;
    setDesktopProxy ("auto", "", 0, proxy.http.url ("/proxy.pac"));
    SKIP_CHILD_UNLESS (std::string (G_OBJECT_TYPE_NAME (g_proxy_resolver_get_default())) == "GProxyResolverGnome");

    const auto message = messageOfThrown<ClientError> ([] { getText ("http://updates.kestrune.invalid/file"); });
    EXPECT_NE (message.find ("proxy"), std::string::npos) << message;
    EXPECT_TRUE (proxy.requests().empty());

    testing_support::reportToParent (testing_support::childPassed);
}
