#include "accessibility/AtspiServer.h"

#include "support/PrivateBus.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* launcherPath = "/usr/libexec/at-spi-bus-launcher";

// The desktop's accessibility bus, as a session starts it: the launcher on
// the session bus, which starts the bus and, on demand, the registry.
class AccessibilityBus
{
public:
    explicit AccessibilityBus (const std::string& sessionAddress)
    {
        if (::access (launcherPath, X_OK) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            ::setenv ("DBUS_SESSION_BUS_ADDRESS", sessionAddress.c_str(), 1);
            ::execl (launcherPath, launcherPath, "--launch-immediately", nullptr);
            ::_exit (127);
        }

        session = testing_support::connectToBus (sessionAddress);

        for (int attempt = 0; attempt < 200 && session != nullptr && address.empty(); ++attempt)
        {
            if (auto* reply = g_dbus_connection_call_sync (session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                           nullptr, G_VARIANT_TYPE ("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                           2000, nullptr, nullptr))
            {
                const gchar* text = nullptr;
                g_variant_get (reply, "(&s)", &text);
                address = text;
                g_variant_unref (reply);
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        }
    }

    ~AccessibilityBus()
    {
        if (session != nullptr)
            g_object_unref (session);

        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    std::string address;

private:
    pid_t pid = -1;
    GDBusConnection* session = nullptr;
};

// A bus that lets clients in and then never answers a call: it
// authenticates every connection (the D-Bus line protocol) and then only
// holds it open.
class SilentBus
{
public:
    SilentBus()
    {
        char folderTemplate[] = "/tmp/kestrune-silent-XXXXXX";

        if (::mkdtemp (folderTemplate) == nullptr)
            return;

        folder = folderTemplate;
        const auto path = folder + "/bus";
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where {};
        where.sun_family = AF_UNIX;
        std::snprintf (where.sun_path, sizeof (where.sun_path), "%s", path.c_str());

        if (::bind (listener, reinterpret_cast<sockaddr*> (&where), sizeof (where)) != 0 || ::listen (listener, 8) != 0)
            return;

        address = "unix:path=" + path;
        thread = std::thread ([this] { serve(); });
    }

    ~SilentBus()
    {
        ::shutdown (listener, SHUT_RDWR);

        if (thread.joinable())
            thread.join();

        ::close (listener);

        for (const auto connection : connections)
            ::close (connection);

        ::unlink ((folder + "/bus").c_str());
        ::rmdir (folder.c_str());
    }

    // Blocks until count clients have finished authenticating.
    bool waitForClients (std::size_t count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return joined.wait_for (lock, std::chrono::seconds (10), [&] { return authenticated >= count; });
    }

    std::string address;

private:
    void serve()
    {
        for (;;)
        {
            const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection < 0)
                return;

            connections.push_back (connection);
            std::string line;
            char c = 0;

            while (::read (connection, &c, 1) == 1)
            {
                if (c != '\n')
                {
                    if (c != '\0' && c != '\r')
                        line += c;

                    continue;
                }

                // A bare AUTH asks which mechanisms there are.
                const auto reply = line == "AUTH" ? "REJECTED EXTERNAL\r\n"
                                 : line.rfind ("AUTH ", 0) == 0 ? "OK 0123456789abcdef0123456789abcdef\r\n"
                                 : line.rfind ("NEGOTIATE_UNIX_FD", 0) == 0 ? "AGREE_UNIX_FD\r\n"
                                                                            : "ERROR\r\n";

                if (line.rfind ("BEGIN", 0) == 0)
                {
                    std::lock_guard<std::mutex> lock (mutex);
                    ++authenticated;
                    joined.notify_all();
                    break;
                }

                if (::write (connection, reply, std::strlen (reply)) < 0)
                    break;

                line.clear();
            }
        }
    }

    std::string folder;
    int listener = -1;
    std::vector<int> connections;
    std::mutex mutex;
    std::condition_variable joined;
    std::size_t authenticated = 0;
    std::thread thread;
};

// What the server's thread reports, for the test's thread to wait on. It
// takes the requests as the bridge does, and stands for the folder field's
// owner: edits are applied to its text, in order, and answered.
struct Reports
{
    AtspiServer::Callbacks callbacks()
    {
        AtspiServer::Callbacks c;
        c.treeWanted = [this] { treeWanted.set_value(); };
        c.settled = [this] (bool connected) { settled.set_value (connected); };
        c.requestsWaiting = [this]
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (auto& request : server.load()->takeRequests())
            {
                if (request.kind == AtspiServer::Request::Kind::editText)
                {
                    const auto edited = request.edit.applyTo (text);
                    text = edited.value_or (text);
                    request.answer (edited.has_value());
                }

                requests.push_back (std::move (request));
            }

            changed.notify_all();
        };
        return c;
    }

    bool waitTreeWanted()
    {
        return treeWanted.get_future().wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    }

    bool waitSettled()
    {
        auto future = settled.get_future();
        return future.wait_for (std::chrono::seconds (20)) == std::future_status::ready && future.get();
    }

    std::vector<AtspiServer::Request> waitForRequests (std::size_t count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (10), [&] { return requests.size() >= count; });
        return requests;
    }

    std::atomic<AtspiServer*> server { nullptr };
    std::promise<void> treeWanted;
    std::promise<bool> settled;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AtspiServer::Request> requests;
    juce::String text;
};

AccessibleTree windowWithButton (bool buttonFocused)
{
    AccessibleTree tree;
    tree.nodes[0].role = ATSPI_ROLE_APPLICATION;
    tree.nodes[0].name = "server-test";
    tree.nodes[0].children = { 1 };

    auto& window = tree.nodes[1];
    window.id = 1;
    window.parent = 0;
    window.role = ATSPI_ROLE_FRAME;
    window.name = "Window";
    window.children = { 2, 3 };
    window.screenBounds = { 100, 200, 640, 480 };

    auto& button = tree.nodes[2];
    button.id = 2;
    button.parent = 1;
    button.role = ATSPI_ROLE_PUSH_BUTTON;
    button.name = juce::String::fromUTF8 ("次へ");
    button.actions = { juce::AccessibilityActionType::press };
    button.screenBounds = { 674, 648, 60, 24 };
    button.windowBounds = { 574, 448, 60, 24 };
    button.states = std::uint64_t { 1 } << ATSPI_STATE_FOCUSABLE;

    if (buttonFocused)
        button.states |= std::uint64_t { 1 } << ATSPI_STATE_FOCUSED;

    auto& folder = tree.nodes[3];
    folder.id = 3;
    folder.parent = 1;
    folder.role = ATSPI_ROLE_ENTRY;
    folder.hasText = folder.editable = true;
    folder.text = "/srv/abc";

    return tree;
}

// Calls a method as a screen reader would and prints the reply, or the error
// that came instead, so that a failure says which.
std::string call (GDBusConnection* client, const std::string& name, const std::string& path, const char* interface,
                  const char* method, GVariant* arguments = nullptr)
{
    GError* error = nullptr;
    auto* reply = g_dbus_connection_call_sync (client, name.c_str(), path.c_str(), interface, method, arguments, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);

    if (reply == nullptr)
    {
        std::string text = std::string ("error: ") + error->message;
        g_error_free (error);
        return text;
    }

    auto* text = g_variant_print (reply, FALSE);
    std::string result = text;
    g_free (text);
    g_variant_unref (reply);
    return result;
}

// The signals a client hears, as a screen reader listens for them: every
// signal on the bus, taken in on the test's thread while it waits.
class SignalLog
{
public:
    struct Signal
    {
        std::string sender, event, path; // event: interface.member:detail
        std::string referredTo; // the bus name in the event's data, when that names an object
    };

    explicit SignalLog (GDBusConnection* clientToUse)
        : client (clientToUse), context (g_main_context_new())
    {
        g_main_context_push_thread_default (context);
        subscription = g_dbus_connection_signal_subscribe (client, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, &SignalLog::hear, this, nullptr);

        // Subscribing sends the bus a match rule without waiting for it; the
        // bus takes a connection's messages in order, so once a later call is
        // answered the rule is in place and no signal can pass unheard.
        if (auto* reply = g_dbus_connection_call_sync (client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                       "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
        {
            listening = true;
            g_variant_unref (reply);
        }
    }

    ~SignalLog()
    {
        g_dbus_connection_signal_unsubscribe (client, subscription);
        g_main_context_pop_thread_default (context);
        g_main_context_unref (context);
    }

    SignalLog (const SignalLog&) = delete;
    SignalLog& operator= (const SignalLog&) = delete;

    // The first signal heard that is wanted, waiting up to 10 s for it.
    std::optional<Signal> waitFor (const std::function<bool (const Signal&)>& wanted)
    {
        auto* deadline = g_timeout_source_new_seconds (10);
        bool expired = false;
        g_source_set_callback (deadline, [] (gpointer flag) -> gboolean { *static_cast<bool*> (flag) = true; return G_SOURCE_REMOVE; },
                               &expired, nullptr);
        g_source_attach (deadline, context);
        std::optional<Signal> found;

        for (std::size_t next = 0; ! found && ! expired;)
        {
            if (next == heard.size())
                g_main_context_iteration (context, TRUE);
            else if (wanted (heard[next++]))
                found = heard[next - 1];
        }

        g_source_destroy (deadline);
        g_source_unref (deadline);
        return found;
    }

    bool listening = false;
    std::vector<Signal> heard;

private:
    static void hear (GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface, const gchar* member,
                      GVariant* parameters, gpointer self)
    {
        Signal signal { sender != nullptr ? sender : "", std::string (interface) + "." + member + ":", path, {} };

        if (g_variant_is_of_type (parameters, G_VARIANT_TYPE ("(siiva{sv})")))
        {
            const gchar* detail = "";
            GVariant* data = nullptr;
            g_variant_get (parameters, "(&siiv@a{sv})", &detail, nullptr, nullptr, &data, nullptr);
            signal.event += detail;

            if (g_variant_is_of_type (data, G_VARIANT_TYPE ("(so)")))
            {
                const gchar* name = "";
                g_variant_get (data, "(&s&o)", &name, nullptr);
                signal.referredTo = name;
            }

            g_variant_unref (data);
        }

        static_cast<SignalLog*> (self)->heard.push_back (std::move (signal));
    }

    GDBusConnection* client;
    GMainContext* context;
    guint subscription = 0;
};

TEST (AtspiServer, WithoutASessionBusSettlesUnconnected)
{
    ::unsetenv ("AT_SPI_BUS_ADDRESS");
    Reports reports;
    AtspiServer server (reports.callbacks(), "unix:path=/nonexistent/bus");
    EXPECT_FALSE (reports.waitSettled());
    server.publish (windowWithButton (false));
}

TEST (AtspiServer, WithoutAnAccessibilityBusSettlesUnconnected)
{
    ::unsetenv ("AT_SPI_BUS_ADDRESS");
    testing_support::PrivateBus session;
    ASSERT_TRUE (session.running());
    Reports reports;
    AtspiServer server (reports.callbacks(), session.address);
    EXPECT_FALSE (reports.waitSettled());
}

TEST (AtspiServer, ABusThatNeverAnswersHoldsNeitherTheThreadNorTheClosing)
{
    SilentBus bus;
    ASSERT_FALSE (bus.address.empty());
    ::setenv ("AT_SPI_BUS_ADDRESS", bus.address.c_str(), 1);

    // Hello goes unanswered: the connection gives up after its own time-out
    // (GIO's default would be 25 s, beyond the wait here).
    {
        Reports reports;
        AtspiServer server (reports.callbacks());
        EXPECT_FALSE (reports.waitSettled());
    }

    // Closed while Hello waits: the server goes at once, not after the
    // time-out (a window closing waits on it).
    auto server = std::make_unique<AtspiServer> (AtspiServer::Callbacks {});
    ASSERT_TRUE (bus.waitForClients (2));
    auto closed = std::async (std::launch::async, [&] { server.reset(); });
    EXPECT_EQ (closed.wait_for (std::chrono::seconds (1)), std::future_status::ready);
    closed.wait();
    ::unsetenv ("AT_SPI_BUS_ADDRESS");
}

// A session bus and the desktop's accessibility bus of the test's own, and a
// screen reader's connection to the latter, listening from the start.
class AtspiServerOnABus : public testing::Test
{
protected:
    static constexpr const char* root = "/org/a11y/atspi/accessible/root";
    static constexpr const char* window = "/org/a11y/atspi/accessible/1";
    static constexpr const char* button = "/org/a11y/atspi/accessible/2";
    static constexpr const char* folder = "/org/a11y/atspi/accessible/3";

    void SetUp() override
    {
        ::unsetenv ("AT_SPI_BUS_ADDRESS");
        ASSERT_TRUE (session.running());
        a11y = std::make_unique<AccessibilityBus> (session.address);

        if (a11y->address.empty())
            GTEST_SKIP() << "the AT-SPI bus launcher (at-spi2-core) is not installed or did not start";

        client = testing_support::connectToBus (a11y->address);
        ASSERT_NE (client, nullptr);
        signals = std::make_unique<SignalLog> (client);
        ASSERT_TRUE (signals->listening);
    }

    void TearDown() override
    {
        signals.reset();

        if (client != nullptr)
        {
            g_dbus_connection_close_sync (client, nullptr, nullptr);
            g_object_unref (client);
        }
    }

    std::string desktopChildren() const
    {
        return call (client, "org.a11y.atspi.Registry", root, "org.a11y.atspi.Accessible", "GetChildren");
    }

    std::string nameOf (const std::string& application, const char* path) const
    {
        return call (client, application, path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new ("(ss)", "org.a11y.atspi.Accessible", "Name"));
    }

    // Whether a focus event came from the button of the application.
    bool focusOnButton (const std::string& application)
    {
        return signals->waitFor ([&] (const SignalLog::Signal& s)
        {
            return s.sender == application && s.event == "org.a11y.atspi.Event.Focus.Focus:" && s.path == button;
        }).has_value();
    }

    testing_support::PrivateBus session;
    std::unique_ptr<AccessibilityBus> a11y;
    GDBusConnection* client = nullptr;
    std::unique_ptr<SignalLog> signals;
};

TEST_F (AtspiServerOnABus, ServesTheTreeToAScreenReaderAndPassesOnItsRequests)
{
    Reports reports;
    AtspiServer server (reports.callbacks(), session.address);
    reports.server = &server;
    server.publish (windowWithButton (false));
    ASSERT_TRUE (reports.waitSettled());

    // The registry lists the application among the desktop's children.
    const auto children = desktopChildren();
    const auto start = children.find ("(':");
    ASSERT_NE (start, std::string::npos) << children;
    const auto application = children.substr (start + 2, children.find ('\'', start + 2) - start - 2);
    EXPECT_NE (children.find (root), std::string::npos) << children;

    EXPECT_EQ (nameOf (application, root), "(<'server-test'>,)");
    EXPECT_EQ (call (client, application, window, "org.a11y.atspi.Accessible", "GetChildren"),
               "([('" + application + "', '" + button + "'), ('" + application + "', '" + folder + "')],)");
    EXPECT_EQ (call (client, application, button, "org.a11y.atspi.Accessible", "GetRole"),
               "(" + std::to_string (ATSPI_ROLE_PUSH_BUTTON) + ",)");
    EXPECT_EQ (nameOf (application, button), "(<'次へ'>,)");
    EXPECT_EQ (call (client, application, button, "org.a11y.atspi.Component", "GetExtents",
                     g_variant_new ("(u)", static_cast<guint32> (ATSPI_COORD_TYPE_WINDOW))),
               "((574, 448, 60, 24),)");
    EXPECT_EQ (call (client, application, button, "org.a11y.atspi.Action", "GetActions"),
               "([('click', '', '')],)");

    // A request goes to the owner, which acts on the message thread.
    EXPECT_EQ (call (client, application, button, "org.a11y.atspi.Action", "DoAction", g_variant_new ("(i)", 0)),
               "(true,)");
    const auto requests = reports.waitForRequests (1);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].kind, AtspiServer::Request::Kind::action);
    EXPECT_EQ (requests[0].node, 2);
    EXPECT_EQ (requests[0].action, juce::AccessibilityActionType::press);

    // Edits reach the owner as edits, each applied to the text the one
    // before left, and each is answered with what the owner did: an end
    // before the start is refused, a negative end reaches the end.
    reports.text = "/srv/abc";
    const auto edit = [&] (const char* method, GVariant* arguments)
    {
        return call (client, application, folder, "org.a11y.atspi.EditableText", method, arguments);
    };
    EXPECT_EQ (edit ("InsertText", g_variant_new ("(isi)", 8, "X", 1)), "(true,)");
    EXPECT_EQ (edit ("InsertText", g_variant_new ("(isi)", 9, "Y", 1)), "(true,)");
    EXPECT_EQ (reports.text, "/srv/abcXY");
    EXPECT_EQ (edit ("DeleteText", g_variant_new ("(ii)", 6, 2)), "(false,)");
    EXPECT_EQ (edit ("DeleteText", g_variant_new ("(ii)", 5, -1)), "(true,)");
    EXPECT_EQ (reports.text, "/srv/");
    EXPECT_EQ (edit ("InsertText", g_variant_new ("(isi)", -1, "日本語", 6)), "(true,)");
    EXPECT_EQ (reports.text, juce::String::fromUTF8 ("/srv/日本"));

    // A focus change arrives as the signals a screen reader listens for.
    server.publish (windowWithButton (true));
    EXPECT_TRUE (focusOnButton (application));
    EXPECT_NE (std::find_if (signals->heard.begin(), signals->heard.end(), [&] (const SignalLog::Signal& s)
    {
        return s.sender == application && s.event == "org.a11y.atspi.Event.Object.StateChanged:focused" && s.path == button;
    }), signals->heard.end());
}

// A screen reader asks a new application about itself as soon as the
// registry says it has come (Orca does, when a window appears). The owner
// publishes its tree only when the server asks for it, as the bridge does:
// until then the registry does not list the application, and once it does,
// the first question is answered and the tree is announced.
TEST_F (AtspiServerOnABus, IsListedOnlyOnceItCanAnswer)
{
    Reports reports;
    AtspiServer server (reports.callbacks(), session.address);
    ASSERT_TRUE (reports.waitTreeWanted());
    EXPECT_EQ (desktopChildren(), "([],)");
    const auto registry = call (client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                                g_variant_new ("(s)", "org.a11y.atspi.Registry"));

    server.publish (windowWithButton (true));
    const auto added = signals->waitFor ([&] (const SignalLog::Signal& s)
    {
        return "('" + s.sender + "',)" == registry && s.event == "org.a11y.atspi.Event.Object.ChildrenChanged:add" && s.path == root;
    });
    ASSERT_TRUE (added.has_value());
    EXPECT_EQ (nameOf (added->referredTo, root), "(<'server-test'>,)");
    EXPECT_TRUE (reports.waitSettled());
    EXPECT_TRUE (focusOnButton (added->referredTo));
}

// An owner that never publishes leaves the server waiting for a tree, never
// listed; closing it still ends the wait at once (a window closing waits on it).
TEST_F (AtspiServerOnABus, WaitingForATreeHoldsNotTheClosing)
{
    Reports reports;
    auto server = std::make_unique<AtspiServer> (reports.callbacks(), session.address);
    ASSERT_TRUE (reports.waitTreeWanted());
    auto closed = std::async (std::launch::async, [&] { server.reset(); });
    EXPECT_EQ (closed.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    closed.wait();
    EXPECT_FALSE (reports.waitSettled());
    EXPECT_EQ (desktopChildren(), "([],)");
}
} // namespace
