// Xlib's declarations, which JUCE keeps out of its header unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/XEventQueueWatch.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

XEventQueueWatch::XEventQueueWatch (juce::Component& window)
    : frames (&window, &XEventQueueWatch::handQueuedEvents)
{
}

void XEventQueueWatch::handQueuedEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    int queued = 0;

    {
        // Counts only what Xlib already holds: no reading, no round trip.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11.xEventsQueued (display, QueuedAlready);
    }

    if (queued == 0)
        return;

    // The same handler JUCE runs when the socket is readable: it takes every
    // queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11.xConnectionNumber (display));
}
