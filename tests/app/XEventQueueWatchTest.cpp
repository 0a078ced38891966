// Before Xlib's macros (None, Bool) can meet its names.
#include <gtest/gtest.h>

// Xlib's declarations, which JUCE keeps out of its header unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/MainWindow.h"
#include "support/MessageLoop.h"

namespace
{
struct ClickCountingContent : public juce::Component
{
    ClickCountingContent() { setSize (320, 240); }
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
    int clicks = 0;
};

// An event that an Xlib round trip has already read off the socket must
// still reach the window, though nothing else happens on the display.
TEST (XEventQueueWatch, AnEventReadIntoXlibsQueueStillReachesTheIdleWindow)
{
    ClickCountingContent content;
    MainWindow window ("queued-events", content);
    bool drawn = false;
    window.afterFirstFrame = [&] { drawn = true; };
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return drawn; }));
    testing_support::pumpFor (200);

    auto& x11 = *juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto windowId = reinterpret_cast<::Window> (window.getWindowHandle());
    const auto inContent = window.getLocalPoint (&content, juce::Point<int> (100, 100));

    // A second client sends a click into the content.
    auto* other = x11.xOpenDisplay (nullptr);
    ASSERT_NE (nullptr, other);
    XEvent click {};
    click.xbutton.type = ButtonPress;
    click.xbutton.window = windowId;
    click.xbutton.button = Button1;
    click.xbutton.x = inContent.x;
    click.xbutton.y = inContent.y;
    click.xbutton.same_screen = True;
    x11.xSendEvent (other, windowId, False, NoEventMask, &click);
    x11.xSync (other, False);
    x11.xCloseDisplay (other);

    int queued = 0;

    {
        // The reply comes after the click on the program's connection, so
        // waiting for it reads the click into Xlib's queue.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11.xSync (display, False);
        queued = x11.xEventsQueued (display, QueuedAlready);
    }

    ASSERT_GT (queued, 0);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return content.clicks > 0; }, 5000));
}
} // namespace
