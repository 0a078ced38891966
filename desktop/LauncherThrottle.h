#pragma once

// Decides which progress values are worth telling the desktop's launcher:
// a dock redraws on every message, and the download reports far more often
// than a whole percent changes.
class LauncherThrottle
{
public:
    static constexpr double minimumIntervalMs = 100.0;

    // Whole percent shown for a fraction (0..1, clamped); -1 for an unknown
    // total (a negative fraction).
    static int percentOf (double fraction);

    // True when the value should be published now; the value is then taken as
    // published. A value held back is offered again by the next report.
    bool shouldPublish (double fraction, double nowMs);

    // Forgets what was published, so the next value goes out at once.
    void reset();

private:
    bool hasPublished = false;
    int lastPercent = 0;
    double lastTimeMs = 0.0;
};
