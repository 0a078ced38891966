#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

class SessionBus;

// Sends desktop notifications (org.freedesktop.Notifications). The call
// expects no reply, so the sender never waits for the notification server;
// without a bus or a server nothing happens.
class DesktopNotifier
{
public:
    struct Identity
    {
        std::string applicationName; // shown by the server as the sender
        std::string iconName;        // the program's icon in the icon theme
        std::string desktopEntryId;  // lets the server tie the notice to the program
    };

    DesktopNotifier (std::shared_ptr<SessionBus> bus, Identity identity);

    // category: one of the notification standard's, such as "transfer.complete";
    // servers may choose an icon or a sound by it.
    void show (const juce::String& summary, const juce::String& body, const std::string& category);

private:
    std::shared_ptr<SessionBus> bus;
    Identity identity;
};
