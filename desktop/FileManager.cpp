/*
 * Asks a file manager over D-Bus to show a path, and starts the opener when that brings no answer.
 * show hands askFileManager to a worker; its result comes back to a callback that opens the folder
 * on false, and a failed task ends in the same fallback. The callbacks hold State only weakly, so
 * an answer that arrives after the FileManager is gone opens nothing.
 */
#include "desktop/FileManager.h"

#include "async/TaskRunner.h"
#include "desktop/BusConnection.h"
#include "desktop/DesktopOpener.h"

#include <gio/gio.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{
// The bus itself answers in milliseconds.
constexpr std::chrono::milliseconds connectTimeout { 3000 };

// Runs on a worker: true once a file manager has answered the call.
bool askFileManager (const std::string& address, const std::string& path, bool isFolder, std::chrono::milliseconds timeout,
                     const AsyncControlBlock& control)
{
    const auto connection = openBusConnection (address, connectTimeout, control);

    if (connection == nullptr)
        return false;

    // Only an absolute path can become a file URI; for a relative one this gives null, and the
    // caller falls back to the opener.
    auto* uri = g_filename_to_uri (path.c_str(), nullptr, nullptr);

    if (uri == nullptr)
        return false;

    const gchar* uris[] = { uri, nullptr };
    auto* cancellable = g_cancellable_new();
    GVariant* reply = nullptr;

    {
        // The call takes over the floating tuple built in its argument list, so only the
        // cancellable, the URI and the reply are released below.
        ScopedInterruption interruption (control, [cancellable] { g_cancellable_cancel (cancellable); });
        // The second argument is a startup-notification id, which the
        // program has none of.
        reply = g_dbus_connection_call_sync (connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", isFolder ? "ShowFolders" : "ShowItems",
                                             g_variant_new ("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                             static_cast<gint> (timeout.count()), cancellable, nullptr);
    }

    g_object_unref (cancellable);
    g_free (uri);

    if (reply == nullptr)
        return false;

    // The arrival of a reply is the whole answer; its content is not read.
    g_variant_unref (reply);
    return true;
}
} // namespace

struct FileManager::State
{
    explicit State (DesktopOpener& openerToUse) : opener (openerToUse) {}

    // Held by reference, so the opener must outlive the FileManager.
    DesktopOpener& opener;
    // One entry for each show that went to the bus. Entries stay after their task has ended, so
    // the destructor calls those as well.
    std::vector<std::function<void()>> cancels;
};

FileManager::FileManager (TaskRunner& tasksToUse, DesktopOpener& fallbackOpener, std::string busAddress, std::chrono::milliseconds replyTimeout)
    : tasks (tasksToUse),
      address (std::move (busAddress)),
      timeout (replyTimeout),
      state (std::make_shared<State> (fallbackOpener))
{
}

FileManager::~FileManager()
{
    for (auto& cancel : state->cancels)
        cancel();
}

void FileManager::show (const juce::File& fileOrFolder)
{
    const auto isFolder = fileOrFolder.isDirectory();
    const auto folder = isFolder ? fileOrFolder : fileOrFolder.getParentDirectory();

    // Without an address no task is queued, and the opener starts at once on the caller's thread.
    if (address.empty())
    {
        state->opener.open (folder);
        return;
    }

    std::weak_ptr<State> weakState = state;
    const auto fallBack = [weakState, folder]
    {
        if (const auto s = weakState.lock())
            s->opener.open (folder);
    };

    state->cancels.push_back (tasks.call<bool> (
        [address = address, path = fileOrFolder.getFullPathName().toStdString(), isFolder, timeout = timeout] (const AsyncControlBlock& control, ProgressFunction)
        { return askFileManager (address, path, isFolder, timeout, control); },
        [fallBack] (bool answered)
        {
            if (! answered)
                fallBack();
        },
        {},
        [fallBack] (Failure) { fallBack(); }));
}
