#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE reads X events when the display connection's socket becomes readable.
// But an Xlib call that waits for a reply (a focus query, a check for a
// finished paint) reads whatever events are waiting into Xlib's own queue,
// and those then sit there until some other X traffic wakes the loop: on an
// idle window a key press or a close request can wait for ever. This looks
// into Xlib's queue a few times a second and hands what it finds to JUCE.
class XEventQueueWatch : private juce::Timer
{
public:
    static constexpr int intervalMs = 50;

    XEventQueueWatch();
    ~XEventQueueWatch() override;

private:
    // Hands events already in Xlib's queue to JUCE.
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
