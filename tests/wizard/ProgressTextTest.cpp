#include "wizard/ProgressText.h"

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

TEST (ProgressDetail, KnownTotalWithAndWithoutSpeed)
{
    EXPECT_EQ ("0.0 KiB / 0.0 KiB", progressDetail (0.0, 0.00001, 0.0));
    EXPECT_EQ ("512.0 KiB / 2.0 MiB (100.0 KiB/s)", progressDetail (524288.0, 2097152.0, 102400.0));
}

TEST (ProgressDetail, UnknownTotalShowsOnlyWhatArrived)
{
    EXPECT_EQ ("3.0 MiB", progressDetail (3145728.0, -1.0, 0.0));
    EXPECT_EQ ("3.0 MiB (2.0 MiB/s)", progressDetail (3145728.0, -1.0, 2097152.0));
}

TEST (SpeedSamples, NoSpeedUntilThirtyRefreshes)
{
    SpeedSamples samples;

    for (int i = 0; i < 29; ++i)
        samples.add (i * 1000.0);

    EXPECT_EQ (0.0, samples.speed());

    samples.add (29000.0);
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

    EXPECT_EQ (0.0, samples.speed());
}

TEST (SpeedSamples, RestartFromZeroEmptiesTheRing)
{
    SpeedSamples samples;
    samples.add (1000.0);
    samples.add (2000.0);
    samples.add (0.0);

    EXPECT_EQ (0u, samples.size());
}
} // namespace
