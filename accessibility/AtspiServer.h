#pragma once

#include "accessibility/AccessibleTree.h"

#include <functional>
#include <memory>
#include <string>

// Serves the program's AccessibleTree to assistive technology over AT-SPI2
// on the desktop's accessibility bus, from a thread of its own: it finds the
// bus (the session bus's org.a11y.Bus), connects, embeds the application
// with the registry, answers every query from the latest published tree and
// emits the events between one tree and the next. With no session bus or no
// accessibility bus it reports so once and does nothing else.
class AtspiServer
{
public:
    // What a screen reader asks the program to do to a node.
    struct Request
    {
        enum class Kind { action, grabFocus, setValue, setText, setSelection };

        Kind kind = Kind::action;
        int node = 0;
        juce::AccessibilityActionType action = juce::AccessibilityActionType::press;
        double value = 0.0;
        juce::String text;
        juce::Range<int> range;
    };

    struct Callbacks
    {
        // Called on the server's thread: once with whether the application
        // is now on the accessibility bus, then for every request.
        std::function<void (bool connected)> settled;
        std::function<void (Request)> requested;
    };

    // An empty address: find the bus from the environment.
    explicit AtspiServer (Callbacks callbacks, std::string sessionBusAddress = {});
    ~AtspiServer();

    AtspiServer (const AtspiServer&) = delete;
    AtspiServer& operator= (const AtspiServer&) = delete;

    // Any thread. The tree replaces the one served; the differences are sent
    // as events.
    void publish (AccessibleTree tree);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
