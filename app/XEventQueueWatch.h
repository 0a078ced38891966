#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE reads X events when the display connection's socket becomes readable.
// But an Xlib call that waits for a reply (a focus query, a check for a
// finished paint) reads whatever events are waiting into Xlib's own queue,
// and those then sit there until some other X traffic wakes the loop: on an
// idle window a key press or a close request can wait for ever. This looks
// into Xlib's queue at each frame tick of the window (JUCE's own timer, which
// paints and runs whether or not anything is drawn) and hands what it finds
// to JUCE: whatever a paint or a focus query strands is found at most a frame
// later, and the watch adds no wake-up of its own.
class XEventQueueWatch
{
public:
    explicit XEventQueueWatch (juce::Component& window);

private:
    // Hands events already in Xlib's queue to JUCE.
    static void handQueuedEvents();

    juce::VBlankAttachment frames;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
