#pragma once

#include "accessibility/AccessibleTree.h"
#include "accessibility/AtspiRequest.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Serves the program's AccessibleTree to assistive technology over AT-SPI2
// on the desktop's accessibility bus, from a thread of its own: it finds the
// bus (the session bus's org.a11y.Bus), connects, exports the objects, embeds
// the application with the registry once it holds a tree, answers every query
// from the latest published tree and emits the events between one tree and
// the next. With no session bus or no accessibility bus it reports so once and
// does nothing else.
class AtspiServer
{
public:
    using Request = AtspiRequest;

    struct Callbacks
    {
        // Called on the server's thread once the objects are on the
        // accessibility bus, for the owner to publish its tree. A screen
        // reader asks a new application about itself as soon as the registry
        // lists it (Orca does, when a window appears), so the application is
        // listed only once it holds a tree: the one published next, or one
        // published before.
        std::function<void()> treeWanted;

        // Called on the server's thread: once with whether the application
        // is now listed on the accessibility bus, then whenever requests
        // start to wait (for takeRequests) where none did.
        std::function<void (bool connected)> settled;
        std::function<void()> requestsWaiting;
    };

    // An empty address: find the bus from the environment.
    explicit AtspiServer (Callbacks callbacks, std::string sessionBusAddress = {});
    ~AtspiServer();

    AtspiServer (const AtspiServer&) = delete;
    AtspiServer& operator= (const AtspiServer&) = delete;

    // Any thread. The tree replaces the one served; the differences are sent
    // as events.
    void publish (AccessibleTree tree);

    // Any thread. The requests waiting, in order; a bounded number.
    std::vector<Request> takeRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
