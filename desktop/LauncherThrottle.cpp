/*
 * Turns progress fractions into whole percents and, after the first, passes one on only when the
 * percent has changed and the minimum interval is over.
 */
#include "desktop/LauncherThrottle.h"

#include <cmath>

int LauncherThrottle::percentOf (double fraction)
{
    if (fraction < 0.0 || std::isnan (fraction))
        return -1;

    if (fraction >= 1.0)
        return 100;

    // Rounds down: 0.999 gives 99.
    return static_cast<int> (std::floor (fraction * 100.0));
}

bool LauncherThrottle::shouldPublish (double fraction, double nowMs)
{
    const auto percent = percentOf (fraction);

    if (hasPublished && (percent == lastPercent || nowMs - lastTimeMs < minimumIntervalMs))
        return false;

    hasPublished = true;
    lastPercent = percent;
    lastTimeMs = nowMs;
    return true;
}

void LauncherThrottle::reset()
{
    hasPublished = false;
}
