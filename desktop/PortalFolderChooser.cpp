/*
 * Asks for a folder on a worker while the message thread keeps dispatching until an answer is
 * stored. The worker subscribes to the Response signal, makes the OpenFile call, then runs a main
 * context of its own until the signal or a cancel arrives. What it learns travels back as a
 * PortalAnswer, whose outcome decides between returning the folder, returning none and asking the
 * fallback. The context and the subscription are made for a single request and given up before its
 * answer is handed back.
 */
#include "desktop/PortalFolderChooser.h"

#include "async/TaskRunner.h"
#include "desktop/BusConnection.h"

#include <gio/gio.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

namespace
{
// Bounds the connecting and the closing call, but not the time the user takes over the dialog.
constexpr std::chrono::milliseconds connectTimeout { 3000 };
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// The portal's codes in its Response signal.
constexpr guint32 responseChosen = 0, responseCancelled = 1;

enum class Outcome
{
    chosen,
    cancelled,
    noPortal
};

struct PortalAnswer
{
    // The default leads to the fallback, so an early return or a failed task needs no outcome of
    // its own.
    Outcome outcome = Outcome::noPortal;
    std::string path;
};

// What the worker waits for: the Response signal, or a cancel.
struct ResponseWait
{
    GMainContext* context = nullptr;
    bool answered = false;
    // Starts as neither of the two codes above, and is read only once answered is set.
    guint32 response = 2;
    // An owned reference once the signal has come; askPortal releases it.
    GVariant* results = nullptr;
    // Atomic because the interruption may set it from another thread while the worker tests it.
    std::atomic<bool> cancelled { false };
};

void onResponse (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer user)
{
    auto& wait = *static_cast<ResponseWait*> (user);

    // The first answer wins: a second would overwrite results and leak the reference it holds.
    if (wait.answered || ! g_variant_is_of_type (parameters, G_VARIANT_TYPE ("(ua{sv})")))
        return;

    g_variant_get (parameters, "(u@a{sv})", &wait.response, &wait.results);
    wait.answered = true;
}

// The request object the portal makes for handle_token, so that its signal
// can be listened for before the call: a reply could come before the call
// returns.
std::string requestPath (GDBusConnection* connection, const std::string& token)
{
    std::string sender = g_dbus_connection_get_unique_name (connection);

    // The path takes the unique name without its colon and with dots as underscores: ":1.42"
    // becomes "1_42".
    if (! sender.empty() && sender.front() == ':')
        sender.erase (0, 1);

    for (auto& c : sender)
        if (c == '.')
            c = '_';

    return std::string (portalPath) + "/request/" + sender + "/" + token;
}

// Returns an empty path when there are no results, no uris entry, an empty list or a URI that
// names no local file. Only the first URI counts, as a single folder is asked for.
std::string pathOfFirstUri (GVariant* results)
{
    std::string path;

    if (results == nullptr)
        return path;

    if (auto* uris = g_variant_lookup_value (results, "uris", G_VARIANT_TYPE ("as")))
    {
        if (g_variant_n_children (uris) > 0)
        {
            auto* first = g_variant_get_child_value (uris, 0);

            if (auto* name = g_filename_from_uri (g_variant_get_string (first, nullptr), nullptr, nullptr))
            {
                path = name;
                g_free (name);
            }

            g_variant_unref (first);
        }

        g_variant_unref (uris);
    }

    return path;
}

// The result is a floating reference, which the g_variant_new around the call's parameters takes
// over, so the caller doesn't release it.
GVariant* openFileOptions (const std::string& token, const std::string& startFolder)
{
    GVariantBuilder options;
    g_variant_builder_init (&options, G_VARIANT_TYPE ("a{sv}"));
    g_variant_builder_add (&options, "{sv}", "handle_token", g_variant_new_string (token.c_str()));
    g_variant_builder_add (&options, "{sv}", "directory", g_variant_new_boolean (TRUE));
    g_variant_builder_add (&options, "{sv}", "modal", g_variant_new_boolean (TRUE));

    // The folder goes as a byte string because a file name need not be valid UTF-8, which a D-Bus
    // string must be.
    if (! startFolder.empty())
        g_variant_builder_add (&options, "{sv}", "current_folder", g_variant_new_bytestring (startFolder.c_str()));

    return g_variant_builder_end (&options);
}

// Runs on a worker with a main context of its own, where GIO delivers the
// portal's signal, until the user has answered or the task is cancelled.
PortalAnswer askPortal (const std::string& address, const std::string& title, const std::string& startFolder,
                        const std::string& parentWindow, const AsyncControlBlock& control)
{
    static std::atomic<unsigned> requests { 0 };
    const auto connection = openBusConnection (address, connectTimeout, control);

    if (connection == nullptr)
        return {};

    ResponseWait wait;
    wait.context = g_main_context_new();
    // Must come before the subscription: GIO delivers a signal to the context that was the
    // thread's default when it was subscribed to.
    g_main_context_push_thread_default (wait.context);

    const auto token = "kestrune_" + std::to_string (++requests);
    auto path = requestPath (connection.get(), token);
    const auto listen = [&] (const std::string& objectPath)
    {
        return g_dbus_connection_signal_subscribe (connection.get(), portalName, "org.freedesktop.portal.Request", "Response",
                                                   objectPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, &wait, nullptr);
    };
    auto subscription = listen (path);

    auto* cancellable = g_cancellable_new();
    GVariant* reply = nullptr;

    {
        // The callback uses wait and cancellable, so its scope closes before either is released.
        ScopedInterruption interruption (control, [&wait, cancellable]
        {
            wait.cancelled = true;
            g_cancellable_cancel (cancellable);
            g_main_context_wakeup (wait.context);
        });

        // The reply only carries the request's handle; the folder comes later in the signal. A
        // signal that arrives during this call stays queued on the context until the loop below
        // runs it.
        reply = g_dbus_connection_call_sync (connection.get(), portalName, portalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
                                             g_variant_new ("(ss@a{sv})", parentWindow.c_str(), title.c_str(), openFileOptions (token, startFolder)),
                                             G_VARIANT_TYPE ("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, nullptr);

        if (reply != nullptr)
        {
            const gchar* handle = nullptr;
            g_variant_get (reply, "(&o)", &handle);

            // A portal older than handle_token makes a path of its own.
            if (path != handle)
            {
                g_dbus_connection_signal_unsubscribe (connection.get(), subscription);
                path = handle;
                subscription = listen (path);
            }

            // A wakeup that comes between the test and the blocking iteration isn't lost: GLib
            // lets the next iteration return without blocking, and the loop then sees the cancel.
            while (! wait.answered && ! wait.cancelled)
                g_main_context_iteration (wait.context, TRUE);
        }
    }

    // The subscription holds a plain pointer to wait, so it has to end before this function
    // returns.
    g_dbus_connection_signal_unsubscribe (connection.get(), subscription);
    PortalAnswer answer;

    // Without a reply there is no request to close, and once answered the dialog is already gone.
    // The call passes no cancellable, since the one above is cancelled by now and would stop it at
    // once.
    if (reply != nullptr && wait.cancelled && ! wait.answered)
    {
        // The dialog goes with the program's wish for it.
        g_dbus_connection_call_sync (connection.get(), portalName, path.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
                                     nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint> (connectTimeout.count()), nullptr, nullptr);
        answer.outcome = Outcome::cancelled;
    }
    else if (wait.answered && wait.response == responseCancelled)
    {
        answer.outcome = Outcome::cancelled;
    }
    else if (wait.answered && wait.response == responseChosen)
    {
        answer.path = pathOfFirstUri (wait.results);
        // An answer without a usable path counts as no portal, as does any response code other
        // than the two known ones, so the user still gets the fallback's dialog.
        answer.outcome = answer.path.empty() ? Outcome::noPortal : Outcome::chosen;
    }

    if (reply != nullptr)
        g_variant_unref (reply);

    if (wait.results != nullptr)
        g_variant_unref (wait.results);

    g_object_unref (cancellable);
    g_main_context_pop_thread_default (wait.context);
    g_main_context_unref (wait.context);
    return answer;
}
} // namespace

PortalFolderChooser::PortalFolderChooser (TaskRunner& tasksToUse, Chooser fallbackChooser, std::string busAddress)
    : tasks (tasksToUse), fallback (std::move (fallbackChooser)), address (std::move (busAddress))
{
}

std::optional<juce::File> PortalFolderChooser::choose (const juce::String& title, const juce::File& start, unsigned long parentWindow)
{
    if (address.empty())
        return fallback (start);

    // The portal names the program's window as "x11:" and its id in hexadecimal.
    char parent[32] = "";

    // For example, window 255 gives "x11:ff"; zero leaves the string empty, which tells the portal
    // of no parent.
    if (parentWindow != 0)
        std::snprintf (parent, sizeof (parent), "x11:%lx", parentWindow);

    // Shared with the callbacks, so the slot stays valid for as long as they are kept, even if
    // this function has returned on a quit.
    auto answer = std::make_shared<std::optional<PortalAnswer>>();
    const auto cancel = tasks.call<PortalAnswer> (
        [address = address, title = title.toStdString(), start = start.getFullPathName().toStdString(), parent = std::string (parent)] (
            const AsyncControlBlock& control, ProgressFunction) { return askPortal (address, title, start, parent, control); },
        [answer] (PortalAnswer a) { *answer = std::move (a); },
        {},
        [answer] (Failure) { *answer = PortalAnswer(); });

    while (! answer->has_value())
    {
        // Dispatches for up to 20 ms, then looks for the answer again; false means the program is
        // quitting, so the worker is cancelled and no fallback is shown.
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
        {
            cancel();
            return std::nullopt;
        }
    }

    switch ((*answer)->outcome)
    {
        case Outcome::chosen:    return juce::File ((*answer)->path);
        case Outcome::cancelled: return std::nullopt;
        case Outcome::noPortal:  break;
    }

    return fallback (start);
}
