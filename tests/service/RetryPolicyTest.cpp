/*
 * Checks the two calculations behind a wait before a retry: the random backoff and the reading of
 * a Retry-After value. Chance and current time are passed in as arguments, so every expected wait
 * is fixed and no test sleeps. Both results are held between zero and a cap, even for absurd
 * input.
 */
#include "service/retry/RetryPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace
{
// Both bounds are inclusive; they differ only where the chance is just below 1 and rounding could
// go either way.
struct BackoffCase
{
    int retry;
    double unitRandom;
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds atMost;
};

// base 1 s, cap 60 s: the ceiling doubles from 1 s and stops at the cap;
// the chance spreads the wait over all of [0, ceiling].
TEST (Backoff, GrowsExponentiallyUpToTheCapWithFullJitter)
{
    // Retry 3 has a ceiling of 1 s doubled twice, 4 s, and a chance of 0.5 gives 2 s. Retry 7
    // would reach 64 s and is cut to 60 s, so 0.25 gives 15 s. Huge retry numbers must reach the
    // cap without overflowing.
    const BackoffCase cases[] = {
        { 1, 0.0, 0ms, 0ms },
        { 1, 0.5, 500ms, 500ms },
        { 1, 0.999999, 999ms, 1000ms },
        { 2, 0.999999, 1999ms, 2000ms },
        { 3, 0.5, 2000ms, 2000ms },
        { 3, 0.999999, 3999ms, 4000ms },
        { 6, 0.999999, 31999ms, 32000ms },
        { 7, 0.999999, 59999ms, 60000ms },
        { 7, 0.25, 15000ms, 15000ms },
        { 40, 0.999999, 59999ms, 60000ms },
        { 1000, 0.5, 30000ms, 30000ms },
        { INT_MAX, 0.999999, 59999ms, 60000ms },
        // Out of range: never a negative wait, never above the ceiling.
        { 0, 0.5, 500ms, 500ms },
        { -5, 0.5, 500ms, 500ms },
        { INT_MIN, 0.999999, 999ms, 1000ms },
        { 3, -1.0, 0ms, 0ms },
        { 3, 7.0, 4000ms, 4000ms },
        { 3, std::numeric_limits<double>::quiet_NaN(), 0ms, 0ms },
        { 3, std::numeric_limits<double>::infinity(), 0ms, 0ms },
    };

    for (const auto& c : cases)
    {
        const auto wait = backoffDelay (c.retry, c.unitRandom);
        EXPECT_GE (wait, c.atLeast) << "retry " << c.retry << ", chance " << c.unitRandom;
        EXPECT_LE (wait, c.atMost) << "retry " << c.retry << ", chance " << c.unitRandom;
    }
}

TEST (Backoff, OtherSettingsScaleTheSameWay)
{
    const BackoffSettings settings { 100ms, 250ms };

    // Fractions are cut off, not rounded: 99.9999 ms becomes 99 ms.
    EXPECT_EQ (backoffDelay (1, 0.999999, settings), 99ms);
    EXPECT_EQ (backoffDelay (2, 0.999999, settings), 199ms);
    // Doubling gives 400 ms, the cap makes it 250 ms, and the fraction is cut to 249 ms.
    EXPECT_EQ (backoffDelay (3, 0.999999, settings), 249ms);
    EXPECT_EQ (backoffDelay (3, 0.999999, { -5ms, -1ms }), 0ms);
}

// No value means the header could not be read, which differs from a wait of 0 ms.
struct RetryAfterCase
{
    const char* value;
    std::optional<std::chrono::milliseconds> expected;
};

// Sun, 06 Nov 1994 08:49:37 GMT
const auto now = std::chrono::system_clock::from_time_t (784111777);

TEST (RetryAfter, ReadsSecondsAndDatesAndCapsThem)
{
    // Numbers too large for any integer type still mean the cap, and dates already past mean no
    // wait. Blanks around a number are ignored, but signs, fractions and units make it unreadable.
    const RetryAfterCase cases[] = {
        { "0", 0ms },
        { "7", 7s },
        { " 30\t", 30s },
        { "60", 60s },
        { "61", 60s },
        { "86400", 60s },
        { "99999999999999999999999999999999", 60s },
        // The three forms of an HTTP date, each 30 s after now.
        { "Sun, 06 Nov 1994 08:50:07 GMT", 30s },
        { "Sunday, 06-Nov-94 08:50:07 GMT", 30s },
        { "Sun Nov  6 08:50:07 1994", 30s },
        { "Sun, 06 Nov 1994 08:49:37 GMT", 0ms },
        { "Sun, 06 Nov 1994 08:00:00 GMT", 0ms },
        { "Mon, 07 Nov 1994 08:49:37 GMT", 60s },
        { "Fri, 31 Dec 9999 23:59:59 GMT", 60s },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "-5", std::nullopt },
        { "1.5", std::nullopt },
        { "+5", std::nullopt },
        { "5 s", std::nullopt },
        { "soon", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseRetryAfter (c.value, now), c.expected) << "`" << c.value << "`";
}
} // namespace
