#include "accessibility/AtspiServer.h"

#include "accessibility/AtspiBus.h"
#include "accessibility/AtspiDispatch.h"
#include "accessibility/AtspiObjects.h"
#include "accessibility/AtspiRequestQueue.h"
#include "accessibility/AtspiTreeHandOff.h"

#include <gio/gio.h>

#include <atomic>
#include <thread>
#include <utility>

struct AtspiServer::Impl
{
    Impl (Callbacks callbacksToUse, std::string sessionBusAddress)
        : callbacks (std::move (callbacksToUse)),
          sessionAddress (std::move (sessionBusAddress)),
          context (g_main_context_new()),
          loop (g_main_loop_new (context, FALSE)),
          cancellable (g_cancellable_new()),
          thread ([this] { run(); })
    {
    }

    ~Impl()
    {
        closing = true;
        g_cancellable_cancel (cancellable);
        g_main_context_invoke (context, [] (gpointer l) -> gboolean { g_main_loop_quit (static_cast<GMainLoop*> (l)); return G_SOURCE_REMOVE; }, loop);
        thread.join();
        g_object_unref (cancellable);
        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    void publish (AccessibleTree tree)
    {
        if (handOff.put (std::move (tree)))
            g_main_context_invoke (context, [] (gpointer self) -> gboolean
            {
                static_cast<Impl*> (self)->takeTree();
                return G_SOURCE_REMOVE;
            }, this);
    }

    // ---- the bus thread ----

    void takeTree()
    {
        // Before the listing there are no events to send: the listing
        // announces the tree whole.
        if (handOff.takeInto (objects, listed ? bus : nullptr))
            served = true;
    }

    void run()
    {
        g_main_context_push_thread_default (context);
        objects.onRequest = [this] (Request r)
        {
            const auto added = requests.add (std::move (r));

            if (added == AtspiRequestQueue::Added::first && callbacks.requestsWaiting)
                callbacks.requestsWaiting();

            return added != AtspiRequestQueue::Added::refused;
        };

        {
            AtspiDispatch dispatch (objects);
            const auto connected = connect (dispatch);

            if (callbacks.settled)
                callbacks.settled (connected);

            if (connected)
                g_main_loop_run (loop);

            dispatch.unregister();
        }

        if (bus != nullptr)
            atspi_bus::close (bus);

        bus = nullptr;
        g_main_context_pop_thread_default (context);
    }

    bool connect (AtspiDispatch& dispatch)
    {
        const auto address = atspi_bus::find (sessionAddress, cancellable);

        if (address.empty() || (bus = atspi_bus::open (address, objects.uniqueName, cancellable)) == nullptr
            || ! dispatch.registerOn (bus))
            return false;

        // The registry hears of the application only once a tree is served:
        // a screen reader asks a newly listed application at once, and with
        // no tree every answer would be an error. A tree published but not
        // yet taken would not do either: GIO runs calls on the objects ahead
        // of the hand-off.
        if (callbacks.treeWanted)
            callbacks.treeWanted();

        if (! waitForTree() || ! atspi_bus::embed (bus, objects, cancellable))
            return false;

        listed = true;
        AtspiTreeHandOff::announce (objects, bus);
        return true;
    }

    // Serves what arrives until a tree has been taken; false when the server
    // is closed first.
    bool waitForTree()
    {
        // Closing sets the flag before its call to quit wakes this loop.
        while (! served && ! closing)
            g_main_context_iteration (context, TRUE);

        return served;
    }

    Callbacks callbacks;
    std::string sessionAddress;
    GMainContext* context;
    GMainLoop* loop;
    GCancellable* cancellable;
    std::atomic<bool> closing { false };
    AtspiTreeHandOff handOff;
    AtspiRequestQueue requests;

    // Touched by the bus thread alone once it runs.
    GDBusConnection* bus = nullptr;
    AtspiObjects objects;
    bool served = false, listed = false;

    std::thread thread; // last: it starts once everything above is in place
};

AtspiServer::AtspiServer (Callbacks callbacks, std::string sessionBusAddress)
    : impl (std::make_unique<Impl> (std::move (callbacks), std::move (sessionBusAddress)))
{
}

AtspiServer::~AtspiServer() = default;

void AtspiServer::publish (AccessibleTree tree)
{
    impl->publish (std::move (tree));
}

std::vector<AtspiServer::Request> AtspiServer::takeRequests()
{
    return impl->requests.takeAll();
}
