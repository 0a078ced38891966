/*
 * Checks the numbers and words of the download progress line. Sizes, time left and the joined line
 * are pure functions tested from tables, so each row stands alone. The speed comes from a ring of
 * byte counts that is fed one sample per refresh and gives no speed until it is full. One test
 * swaps the process-wide translations and has to put them back.
 */
#include "wizard/ProgressText.h"

#include "support/JucePrinters.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct SizeCase
{
    double bytes;
    const char* text;
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (SizeTextTest, PicksUnitByThreshold)
{
    EXPECT_EQ (GetParam().text, sizeText (GetParam().bytes));
}

// A unit is used only above 1.1 of it, so 1 MiB still reads 1024.0 KiB. The limit itself, 1.1 *
// 1048576 = 1153433.6, stays in KiB, and the next whole byte count, 1153434, becomes 1.1 MiB. The
// same holds between MiB and GiB.
INSTANTIATE_TEST_SUITE_P (Thresholds, SizeTextTest,
                          ::testing::Values (SizeCase { 0.0, "0.0 KiB" },
                                             SizeCase { 500.0, "0.5 KiB" },
                                             SizeCase { 1048576.0, "1024.0 KiB" },
                                             SizeCase { 1153433.6, "1126.4 KiB" },
                                             SizeCase { 1153434.0, "1.1 MiB" },
                                             SizeCase { 1.2 * 1048576.0, "1.2 MiB" },
                                             SizeCase { 1181116006.4, "1126.4 MiB" },
                                             SizeCase { 1181116007.0, "1.1 GiB" },
                                             SizeCase { -1.0, "-0.0 KiB" }));

constexpr double mib = 1048576.0;

TEST (ProgressDetail, LineForSizesRatesAndTimeLeft)
{
    // Time is the remaining bytes over the speed: (2097152 - 524288) / 102400 = 15.36, shown as 16
    // s. A negative total means unknown and drops the second size, while a tiny positive one is
    // still shown as 0.0 KiB.
    const struct
    {
        double done, total, speed;
        const char* line;
    } cases[] = {
        { 0.0, 0.00001, 0.0, "0.0 KiB / 0.0 KiB" },
        { 524288.0, 2097152.0, 102400.0, "512.0 KiB / 2.0 MiB (100.0 KiB/s, 16 s left)" },
        { 5.1 * mib, 48.0 * mib, 1.5 * mib, "5.1 MiB / 48.0 MiB (1.5 MiB/s, 29 s left)" },
        { 0.0, 48.0 * mib, 0.8 * mib, "0.0 KiB / 48.0 MiB (819.2 KiB/s, 1 min left)" },
        { 0.0, 480.0 * mib, 0.5 * mib, "0.0 KiB / 480.0 MiB (512.0 KiB/s, 16 min left)" },
        { 0.0, 1000.0 * mib, 0.05 * mib, "0.0 KiB / 1000.0 MiB (51.2 KiB/s, 6 h left)" },
        // Unknown length, zero rate, nothing left: no time.
        { 3.0 * mib, -1.0, 0.0, "3.0 MiB" },
        { 3.0 * mib, -1.0, 2.0 * mib, "3.0 MiB (2.0 MiB/s)" },
        { 3.0 * mib, 48.0 * mib, 0.0, "3.0 MiB / 48.0 MiB" },
        { 48.0 * mib, 48.0 * mib, 2.0 * mib, "48.0 MiB / 48.0 MiB (2.0 MiB/s)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::String (c.line), progressDetail (c.done, c.total, c.speed)) << c.line;
}

TEST (TimeLeft, WholeSecondsMinutesOrHours)
{
    using Unit = TimeLeft::Unit;

    // Seconds round up, minutes and hours to the nearest with halves going up. The unit is chosen
    // after rounding: 59.001 s becomes 60 and so 1 min, and 3570 s is 59.5 min, which becomes 60
    // and so 1 h. 9000 s is 2.5 h and gives 3.
    const struct
    {
        double remainingBytes, speed;
        std::optional<TimeLeft> expected;
    } cases[] = {
        { 1.0, 1000.0, TimeLeft { Unit::seconds, 1 } },
        { 59000.0, 1000.0, TimeLeft { Unit::seconds, 59 } },
        { 59001.0, 1000.0, TimeLeft { Unit::minutes, 1 } },
        { 89000.0, 1000.0, TimeLeft { Unit::minutes, 1 } },
        { 90000.0, 1000.0, TimeLeft { Unit::minutes, 2 } },
        { 3569000.0, 1000.0, TimeLeft { Unit::minutes, 59 } },
        { 3570000.0, 1000.0, TimeLeft { Unit::hours, 1 } },
        { 9000000.0, 1000.0, TimeLeft { Unit::hours, 3 } },
        { 1000.0, 0.0, std::nullopt },
        { 1000.0, -5.0, std::nullopt },
        { 0.0, 1000.0, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, timeLeft (0.0, c.remainingBytes, c.speed)) << c.remainingBytes << " at " << c.speed;

    // An unknown total gives no time even at a good speed.
    EXPECT_EQ (std::nullopt, timeLeft (0.0, -1.0, 1000.0));
}

TEST (TimeLeft, TextIsTranslated)
{
    juce::LocalisedStrings japanese (juce::String::fromUTF8 ("language: Japanese\n\"{Count} s left\" = \"残り {Count} 秒\"\n"), false);
    // setCurrentMappings takes ownership and deletes the object later, so it gets a heap copy, not
    // the local one.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (japanese));

    EXPECT_EQ (juce::String::fromUTF8 ("残り 29 秒"), timeLeftText ({ TimeLeft::Unit::seconds, 29 }));
    // The mappings have no entry for minutes, so the English key itself is used and filled in.
    EXPECT_EQ (juce::String ("3 min left"), timeLeftText ({ TimeLeft::Unit::minutes, 3 }));

    // The mappings are global to the process; left in place they would change the texts that later
    // tests expect.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    EXPECT_EQ (juce::String ("2 h left"), timeLeftText ({ TimeLeft::Unit::hours, 2 }));
}

TEST (SpeedSamples, NoSpeedUntilThirtyRefreshes)
{
    SpeedSamples samples;

    for (int i = 0; i < 29; ++i)
        samples.add (i * 1000.0);

    EXPECT_EQ (0.0, samples.speed());

    samples.add (29000.0);
    // The thirtieth sample fills the ring, and the speed is newest minus oldest over 3: (29000 -
    // 0) / 3.
    EXPECT_DOUBLE_EQ (29000.0 / 3.0, samples.speed());

    // The ring keeps the last thirty: the oldest is overwritten.
    samples.add (30000.0);
    EXPECT_EQ (30u, samples.size());
    EXPECT_DOUBLE_EQ (1000.0, samples.oldest());
}

TEST (SpeedSamples, StalledTransferLosesItsSpeed)
{
    SpeedSamples samples;

    for (int i = 0; i < 30; ++i)
        samples.add (5000.0);

    // A full ring of equal counts has a difference of 0, so a stall reads as no speed and not as
    // the last good one.
    EXPECT_EQ (0.0, samples.speed());
}

TEST (SpeedSamples, RestartFromZeroEmptiesTheRing)
{
    SpeedSamples samples;
    samples.add (1000.0);
    samples.add (2000.0);
    // A count that falls back to zero means a new transfer. The old samples go and the zero is not
    // kept either, so the size is 0.
    samples.add (0.0);

    EXPECT_EQ (0u, samples.size());
}
} // namespace
