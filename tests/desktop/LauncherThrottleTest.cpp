/*
 * Checks the two halves of the launcher throttle: turning a fraction into a whole percent, and
 * deciding whether a value goes out now. Times are passed in as milliseconds, so nothing here
 * waits.
 */
#include "desktop/LauncherThrottle.h"

#include <gtest/gtest.h>

#include <limits>

TEST (LauncherThrottle, PercentOfAFraction)
{
    const struct
    {
        double fraction;
        int percent;
    } cases[] = {
        { 0.0, 0 },     { 0.0049, 0 }, { 0.01, 1 },   { 0.999, 99 },  { 1.0, 100 },
        { 1.7, 100 },   { -0.5, -1 },  { -1.0, -1 },  { std::numeric_limits<double>::quiet_NaN(), -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LauncherThrottle::percentOf (c.fraction), c.percent) << c.fraction;
}

TEST (LauncherThrottle, PublishesOnlyNewWholePercentsAtMostTenTimesASecond)
{
    const struct
    {
        double fraction;
        double nowMs;
        bool published;
        const char* why;
    } steps[] = {
        { 0.000, 1000, true, "the first value always goes out" },
        { 0.004, 1200, false, "same whole percent" },
        { 0.010, 1250, true, "a new percent after 250 ms" },
        { 0.020, 1300, false, "a new percent, but only 50 ms later" },
        { 0.020, 1351, true, "held back before, offered again and now due" },
        { 0.500, 1400, false, "a leap, still within 100 ms" },
        { 0.500, 1451, true, "due now" },
        { -1.0, 1600, true, "the total became unknown" },
        { -1.0, 1800, false, "still unknown" },
        { 1.000, 1900, true, "finished" },
    };

    LauncherThrottle throttle;

    // One throttle serves all steps, so their order matters: 0.02 is refused at 1300, 50 ms after
    // the last published value, and passes at 1351, after 101 ms.
    for (const auto& step : steps)
        EXPECT_EQ (throttle.shouldPublish (step.fraction, step.nowMs), step.published) << step.why;
}

TEST (LauncherThrottle, ResetLetsTheNextValueOutAtOnce)
{
    LauncherThrottle throttle;
    ASSERT_TRUE (throttle.shouldPublish (0.42, 1000));
    throttle.reset();
    // Without the reset this would be refused twice over: same percent, and only 1 ms later.
    EXPECT_TRUE (throttle.shouldPublish (0.42, 1001));
}
