#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
// A session bus of the test's own: dbus-daemon with a configuration that
// activates no services, so nothing on the machine answers in its place, or
// only those described in serviceFolder.
class PrivateBus
{
public:
    explicit PrivateBus (const std::string& serviceFolder = {})
    {
        char folderTemplate[] = "/tmp/kestrune-bus-XXXXXX";

        if (::mkdtemp (folderTemplate) == nullptr)
            return;

        folder = folderTemplate;
        const auto config = folder + "/bus.conf";

        if (auto* file = std::fopen (config.c_str(), "w"))
        {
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

        int out[2];

        if (::pipe (out) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (out[1], STDOUT_FILENO);
            ::close (out[0]);
            ::close (out[1]);
            const auto configArgument = "--config-file=" + config;
            ::execlp ("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--print-address", nullptr);
            ::_exit (127);
        }

        ::close (out[1]);
        std::string line;
        char c = 0;

        while (::read (out[0], &c, 1) == 1 && c != '\n')
            line += c;

        ::close (out[0]);
        address = line;
    }

    ~PrivateBus()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }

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
    pid_t pid = -1;
};

// A client connection (owned) to the message bus at address, or nullptr.
inline GDBusConnection* connectToBus (const std::string& address)
{
    const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync (address.c_str(), flags, nullptr, nullptr, nullptr);
}

// Serves the first interface of introspectionXml at path and takes name on
// the bus. It waits for the bus's answer, so the service exists before the
// test calls it; true when the object is registered and the name is ours.
inline bool serveObject (GDBusConnection* connection, const char* name, const char* path, const char* introspectionXml,
                         const GDBusInterfaceVTable* vtable, gpointer userData)
{
    auto* node = g_dbus_node_info_new_for_xml (introspectionXml, nullptr);
    const auto id = g_dbus_connection_register_object (connection, path, node->interfaces[0], vtable, userData, nullptr, nullptr);
    g_dbus_node_info_unref (node);

    constexpr guint32 doNotQueue = 4, primaryOwner = 1;
    auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "RequestName", g_variant_new ("(su)", name, doNotQueue),
                                               G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    guint32 result = 0;

    if (reply != nullptr)
    {
        g_variant_get (reply, "(u)", &result);
        g_variant_unref (reply);
    }

    return id != 0 && result == primaryOwner;
}

// A connection to a bus with a thread and a main context of its own, where
// GIO delivers the signals and calls that a listener or a service on that bus
// receives. setUp runs there once connected (subscribing, registering); the
// constructor waits for it, and isReady() tells whether the connection and
// the set-up worked.
class BusThread
{
public:
    BusThread (std::string busAddress, std::function<bool (GDBusConnection*)> setUpOnThread)
        : address (std::move (busAddress)),
          setUp (std::move (setUpOnThread)),
          context (g_main_context_new()),
          loop (g_main_loop_new (context, FALSE)),
          thread ([this] { run(); })
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (20), [this] { return settled; });
    }

    ~BusThread()
    {
        stop();
        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    // Closes the connection and ends the thread: an owner whose callbacks the
    // thread calls stops it before those go.
    void stop()
    {
        if (! thread.joinable())
            return;

        g_main_context_invoke (context, [] (gpointer l) -> gboolean { g_main_loop_quit (static_cast<GMainLoop*> (l)); return G_SOURCE_REMOVE; }, loop);
        thread.join();
    }

    bool isReady() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return ready;
    }

    // Runs work on the bus thread with the connection.
    void invoke (std::function<void (GDBusConnection*)> work)
    {
        struct Call
        {
            BusThread& bus;
            std::function<void (GDBusConnection*)> work;
        };

        g_main_context_invoke_full (
            context, G_PRIORITY_DEFAULT,
            [] (gpointer c) -> gboolean
            {
                auto& call = *static_cast<Call*> (c);
                call.work (call.bus.connection);
                return G_SOURCE_REMOVE;
            },
            new Call { *this, std::move (work) },
            [] (gpointer c) { delete static_cast<Call*> (c); });
    }

private:
    void run()
    {
        g_main_context_push_thread_default (context);
        connection = connectToBus (address);
        const auto ok = connection != nullptr && setUp (connection);

        {
            std::lock_guard<std::mutex> lock (mutex);
            ready = ok;
            settled = true;
            changed.notify_all();
        }

        if (ok)
            g_main_loop_run (loop);

        if (connection != nullptr)
        {
            g_dbus_connection_close_sync (connection, nullptr, nullptr);
            g_object_unref (connection);
        }

        g_main_context_pop_thread_default (context);
    }

    std::string address;
    std::function<bool (GDBusConnection*)> setUp;
    GMainContext* context;
    GMainLoop* loop;
    GDBusConnection* connection = nullptr; // the bus thread's alone
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool settled = false, ready = false;
    std::thread thread; // last: it starts once everything above is in place
};
} // namespace testing_support
