#pragma once

#include "accessibility/AccessibleTreeReader.h"
#include "accessibility/AtspiServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// Makes the program's windows readable and operable by screen readers over
// AT-SPI2. JUCE keeps its accessibility handlers on Linux but tells no one
// about them, so the bridge reads them itself: at once when the keyboard
// focus moves or a screen reader has asked for something, and a few times a
// second otherwise, which also bounds how often a progress value is sent.
// Nothing is read until the accessibility bus answers; the first reading is
// what the registry lists the application with.
// Message thread only.
class AccessibilityBridge : private juce::FocusChangeListener, private juce::Timer
{
public:
    static constexpr int readIntervalMs = 250;

    // An empty address: the session bus from the environment.
    explicit AccessibilityBridge (juce::String applicationName, std::string sessionBusAddress = {});
    ~AccessibilityBridge() override;

    // True once the application is listed on the accessibility bus.
    bool isConnected() const { return connected; }

    // Reads the handlers now and sends what changed.
    void refresh();

private:
    void globalFocusChanged (juce::Component*) override;
    void timerCallback() override;
    void publish();
    void settle (bool nowConnected);
    void performWaiting();
    void perform (AtspiServer::Request& request);

    AccessibleTreeReader reader;
    bool connected = false;
    std::shared_ptr<AccessibilityBridge*> self;
    std::unique_ptr<AtspiServer> server;
};
