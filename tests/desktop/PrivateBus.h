/*
 * Gives tests a D-Bus daemon of their own and a witness on it. PrivateBus writes a configuration,
 * starts dbus-daemon and reads the address that the daemon prints; tests hand that address to
 * whatever should connect. BusListener connects from its own thread, where GIO callbacks append
 * each message to a list shared under a mutex, while the test thread waits on a condition variable
 * or takes copies. The bus has to be created before the listener and should be destroyed after it.
 */
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktop_testing
{
// A session bus of the test's own: dbus-daemon with a configuration that
// activates no services, so nothing on the machine answers in its place, or
// only those described in serviceFolder.
class PrivateBus
{
public:
    // Reports failure only through running(): an early return leaves the address empty, so callers
    // must check before connecting.
    explicit PrivateBus (const std::string& serviceFolder = {})
    {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // made.
        char folderTemplate[] = "/tmp/kestrune-bus-XXXXXX";

        if (::mkdtemp (folderTemplate) == nullptr)
            return;

        folder = folderTemplate;
        const auto config = folder + "/bus.conf";

        if (auto* file = std::fopen (config.c_str(), "w"))
        {
            // With unix:dir the daemon picks the socket's name inside the folder, so the full
            // address is known only once it prints it. The temporary servicedir string lives until
            // fprintf returns, which keeps its c_str valid.
            std::fprintf (file,
                          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:dir=%s</listen>"
                          "<auth>EXTERNAL</auth>%s"
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                          folder.c_str(),
                          serviceFolder.empty() ? "" : ("<servicedir>" + serviceFolder + "</servicedir>").c_str());
            std::fclose (file);
        }

        // Carries the daemon's standard output, and with it the printed address, back to this
        // process.
        int out[2];

        if (::pipe (out) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (out[1], STDOUT_FILENO);
            ::close (out[0]);
            ::close (out[1]);
            // With --nofork the daemon stays the direct child, so pid is the process to stop
            // later. If exec fails, the child exits with 127 and its end of the pipe closes.
            const auto configArgument = "--config-file=" + config;
            ::execlp ("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--print-address", nullptr);
            ::_exit (127);
        }

        ::close (out[1]);
        // Read byte by byte up to the newline, so this blocks until the daemon has printed its
        // address. The write end was closed above; otherwise a child that died would never show as
        // end of file and the read would hang.
        std::string line;
        char c = 0;

        while (::read (out[0], &c, 1) == 1 && c != '\n')
            line += c;

        ::close (out[0]);
        // Empty if the daemon could not be started, although pid is then positive; this is why
        // running() tests both.
        address = line;
    }

    // Waiting for the child leaves no zombie and makes sure the daemon is gone before its folder
    // is removed.
    ~PrivateBus()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }

        // Empty if mkdtemp failed, and then there is nothing to remove.
        if (! folder.empty())
        {
            const auto command = "rm -rf '" + folder + "'";
            [[maybe_unused]] const auto status = std::system (command.c_str());
        }
    }

    bool running() const { return pid > 0 && ! address.empty(); }

    std::string address;

private:
    std::string folder;
    // Stays -1 until the fork, so the destructor never signals a process that was not started.
    pid_t pid = -1;
};

// One message the listener saw: its member and its arguments as GVariant text.
struct Heard
{
    std::string member;
    std::string arguments;
    // Copies of a Heard share this pointer without a reference of their own, so it is valid only
    // while the listener lives.
    GVariant* value = nullptr; // owned reference, kept for field checks
};

// Listens on the private bus from a thread of its own (GIO delivers to a
// running main context): records launcher signals and, when asked, owns the
// notification service name and records what it is sent.
class BusListener
{
public:
    BusListener (const std::string& busAddress, bool actAsNotificationServer)
        : address (busAddress),
          serveNotifications (actAsNotificationServer),
          thread ([this] { run(); })
    {
        // Returns once the thread has reported success or failure, or after 20 seconds. Callers
        // check isReady() to tell these apart.
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (20), [this] { return ready; });
    }

    ~BusListener()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }

        // The quit is passed to the listener's own context, where the loop runs, instead of being
        // called directly from here.
        if (loop != nullptr)
            g_main_context_invoke (context, [] (gpointer l) -> gboolean { g_main_loop_quit (static_cast<GMainLoop*> (l)); return G_SOURCE_REMOVE; }, loop);

        // After the join nothing appends to heard any more, so the references can be released
        // without the lock.
        thread.join();

        for (auto& h : heard)
            g_variant_unref (h.value);
    }

    // False both when the set-up timed out and when connecting or taking the service name failed.
    bool isReady() const { return ready && healthy; }

    // Waits until at least count messages have arrived; returns a copy of them.
    std::vector<Heard> waitFor (std::size_t count, int timeoutMs = 20000)
    {
        // On a time-out this returns what has arrived so far, so the caller must check the size.
        // The predicate is tested under the lock, so a message arriving just before the wait is
        // not lost.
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
    void record (const char* member, GVariant* parameters)
    {
        // Printed with type annotations and before taking the lock. The list keeps a copy of the
        // text, so the original is freed here, and takes a reference to the parameters, which
        // otherwise may go after the callback.
        auto* text = g_variant_print (parameters, TRUE);
        std::lock_guard<std::mutex> lock (mutex);
        heard.push_back ({ member, text, g_variant_ref (parameters) });
        g_free (text);
        changed.notify_all();
    }

    // Also called when the set-up failed, so that the constructor does not sit out its 20 seconds.
    void markReady (bool ok)
    {
        std::lock_guard<std::mutex> lock (mutex);
        ready = true;
        healthy = ok;
        changed.notify_all();
    }

    // Static because GIO takes a plain function pointer; the listener comes back through the user
    // data.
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
            // Recorded before the reply is sent, so a sender that has its answer can count on the
            // message being in the list.
            listener->record (method, parameters);
            // Ids count up from 1, so each notification gets its own. Only the listener's thread
            // touches the counter.
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(u)", ++listener->lastId));
        }
        else if (g_strcmp0 (method, "GetCapabilities") == 0)
        {
            const gchar* capabilities[] = { "body", "body-markup", nullptr };
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(^as)", capabilities));
        }
        else
        {
            // GetServerInformation is the one method left in the introspection data, and it
            // returns four strings.
            g_dbus_method_invocation_return_value (invocation, g_variant_new ("(ssss)", "test", "test", "1", "1.2"));
        }
    }

    void run()
    {
        // GIO delivers to the context that is the thread's default when a signal is subscribed or
        // an object registered, so this one is pushed before either happens.
        context = g_main_context_new();
        g_main_context_push_thread_default (context);
        loop = g_main_loop_new (context, FALSE);

        // The message bus flag makes GIO introduce itself to the daemon and obtain a unique name,
        // without which the bus would not route messages to it.
        const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        auto* connection = g_dbus_connection_new_for_address_sync (address.c_str(), flags, nullptr, nullptr, nullptr);
        bool ok = connection != nullptr;

        if (ok)
        {
            // The null sender, path and first argument match any, so updates are heard whoever
            // sends them.
            g_dbus_connection_signal_subscribe (connection, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                                nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);

            if (serveNotifications)
                ok = ownNotificationService (connection);
        }

        // Comes after the subscription and the name request, so a test that goes on from here
        // finds both in place.
        markReady (ok);

        if (ok && ! stopping)
            g_main_loop_run (loop);

        if (connection != nullptr)
        {
            // Ends the connection on the thread that used it, while its context still exists.
            g_dbus_connection_close_sync (connection, nullptr, nullptr);
            g_object_unref (connection);
        }

        g_main_context_pop_thread_default (context);
        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    // Returns true only if the object was registered and the name was won.
    bool ownNotificationService (GDBusConnection* connection)
    {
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

        auto* node = g_dbus_node_info_new_for_xml (introspection, nullptr);
        // The two null entries are for reading and writing properties, of which the interface
        // declares none.
        static const GDBusInterfaceVTable vtable = { &onMethodCall, nullptr, nullptr, {} };
        const auto id = g_dbus_connection_register_object (connection, "/org/freedesktop/Notifications",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration holds its own reference to the interface, so the parsed description can
        // go.
        g_dbus_node_info_unref (node);

        // Ask for the name and wait for the answer, so the service exists
        // before the test sends anything.
        auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "RequestName",
                                                   g_variant_new ("(su)", "org.freedesktop.Notifications", 4u),
                                                   G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        // Stays 0 if the request fails or times out, which the return below counts as failure.
        guint32 result = 0;

        if (reply != nullptr)
        {
            g_variant_get (reply, "(u)", &result);
            g_variant_unref (reply);
        }

        return id != 0 && result == 1; // primary owner
    }

    std::string address;
    bool serveNotifications;
    // Guards the flags and the list, which both threads use.
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false, healthy = false, stopping = false;
    std::vector<Heard> heard;
    guint32 lastId = 0;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // Declared last so that every member its function uses is initialised before the thread
    // starts.
    std::thread thread;
};
} // namespace desktop_testing
