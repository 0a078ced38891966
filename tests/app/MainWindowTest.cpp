#include "app/MainWindow.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
struct CountingContent : public juce::Component
{
    CountingContent() { setSize (320, 240); }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::white);
    }

    int paints = 0;
};

// What waits for the first frame runs once, after the window has drawn its
// content; a window that is never drawn lets it run after the limit.
TEST (MainWindow, AfterFirstFrameRunsOnceAfterTheFirstPaintOrAtTheLimit)
{
    struct Case
    {
        const char* name;
        bool offDesktop;
        int limitMs;
        bool paintedBefore;
    };

    // A limit of an hour cannot be what called in the visible case.
    const Case cases[] = {
        { "drawn", false, 3600 * 1000, true },
        { "never drawn", true, 50, false },
    };

    for (const auto& c : cases)
    {
        CountingContent content;
        MainWindow window ("first-frame", content, c.limitMs);

        if (c.offDesktop)
            window.removeFromDesktop();

        int calls = 0;
        int paintsAtCall = -1;
        window.afterFirstFrame = [&]
        {
            ++calls;
            paintsAtCall = content.paints;
        };

        ASSERT_TRUE (testing_support::pumpUntil ([&] { return calls > 0; })) << c.name;
        EXPECT_EQ (c.paintedBefore, paintsAtCall > 0) << c.name;

        // Later frames call nothing.
        if (c.offDesktop)
            window.addToDesktop();

        const auto paintsBefore = content.paints;
        content.repaint();
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return content.paints > paintsBefore; })) << c.name;
        testing_support::pumpFor (20);
        EXPECT_EQ (1, calls) << c.name;
    }
}
} // namespace
