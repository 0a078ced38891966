// Before Xlib's macros (None, Bool) can meet its names.
#include <gtest/gtest.h>

// Xlib's declarations, which JUCE keeps out of its header unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/MainWindow.h"
#include "support/MessageLoop.h"

namespace
{
constexpr juce::uint32 contentColour = 0x12ab34;

struct SolidContent : public juce::Component
{
    SolidContent() { setSize (320, 240); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000 | contentColour)); }
};

// What a second client of the X server sees at one point of the window.
juce::uint32 pixelOnServer (Display* other, ::Window window, juce::Point<int> point)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    auto* image = x11.xGetImage (other, window, point.x, point.y, 1, 1, AllPlanes, ZPixmap);

    if (image == nullptr)
        return 0;

    const auto pixel = static_cast<juce::uint32> (image->f.get_pixel (image, 0, 0) & 0xffffff);
    x11.xDestroyImage (image);
    return pixel;
}

// The first frame reaches the X server as soon as it is painted, not with
// whatever next flushes Xlib's buffer: the message loop is held still right
// after the frame, and a second client must still see it.
TEST (FrameDelivery, APaintedFrameReachesTheServerWithoutTheLoopRunningAgain)
{
    SolidContent content;
    MainWindow window ("frame-delivery", content, 3600 * 1000);
    const auto windowId = reinterpret_cast<::Window> (window.getWindowHandle());
    const auto inContent = window.getLocalPoint (&content, juce::Point<int> (10, 10));

    auto& x11 = *juce::X11Symbols::getInstance();
    auto* other = x11.xOpenDisplay (nullptr);
    ASSERT_NE (nullptr, other);

    bool called = false;
    juce::uint32 seen = 0;

    window.afterFirstFrame = [&]
    {
        called = true;
        const auto limit = juce::Time::getMillisecondCounter() + 2000;

        while ((seen = pixelOnServer (other, windowId, inContent)) != contentColour
               && juce::Time::getMillisecondCounter() < limit)
            juce::Thread::sleep (5);
    };

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return called; }));
    x11.xCloseDisplay (other);
    EXPECT_EQ (contentColour, seen);
}
} // namespace
