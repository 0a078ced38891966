/*
 * Turns download figures into the texts shown to the user. SpeedSamples keeps recent byte counts
 * in a ring and yields a speed; progressDetail joins that with the sizes and the result of
 * timeLeft. A speed of 0 stands for not known yet and leaves out the bracketed part.
 */
#include "wizard/ProgressText.h"

#include <fmt/format.h>

#include <cmath>

namespace
{
constexpr double kib = 1024.0;
constexpr double mib = 1048576.0;
constexpr double gib = 1073741824.0;
} // namespace

std::string sizeText (double bytes)
{
    // The limit of 1.1 units delays the switch: 1100000 bytes read as 1074.2 KiB, 1200000 as 1.1
    // MiB.
    if (bytes <= 1.1 * mib)
        return fmt::format ("{:.1f} {}", bytes / kib, "KiB");

    if (bytes <= 1.1 * gib)
        return fmt::format ("{:.1f} {}", bytes / mib, "MiB");

    return fmt::format ("{:.1f} {}", bytes / gib, "GiB");
}

void SpeedSamples::add (double done)
{
    values[next] = done;
    next = (next + 1) % capacity;

    if (count < capacity)
        ++count;

    // A new attempt starts again from 0: the old figures say nothing about it.
    if (oldest() > newest())
        clear();
}

double SpeedSamples::oldest() const
{
    // Adding capacity first keeps the unsigned sum from wrapping below zero. With 3 samples and
    // next at 3 this is slot 0; in a full ring it is the slot to be overwritten next. It needs at
    // least one sample, since clear leaves old values in the array.
    return values[(next + capacity - count) % capacity];
}

double SpeedSamples::newest() const
{
    return values[(next + capacity - 1) % capacity];
}

double SpeedSamples::speed() const
{
    if (count < capacity)
        return 0.0;

    // 30 samples at 10 a second count as 3 seconds: a rise of 3000000 bytes gives 1000000 a
    // second.
    return (newest() - oldest()) / (static_cast<double> (capacity) / refreshesPerSecond);
}

std::optional<TimeLeft> timeLeft (double done, double total, double speed)
{
    // Written as negated comparisons so that a NaN also ends here.
    if (total < 0.0 || ! (speed > 0.0) || ! (total > done))
        return std::nullopt;

    const auto seconds = std::ceil ((total - done) / speed);

    if (seconds < 60.0)
        return TimeLeft { TimeLeft::Unit::seconds, static_cast<std::int64_t> (seconds) };

    // Rounding comes before the test, so 3570 seconds, 59.5 minutes, becomes 1 hour and not 60
    // minutes.
    if (const auto minutes = std::round (seconds / 60.0); minutes < 60.0)
        return TimeLeft { TimeLeft::Unit::minutes, static_cast<std::int64_t> (minutes) };

    return TimeLeft { TimeLeft::Unit::hours, static_cast<std::int64_t> (std::round (seconds / 3600.0)) };
}

juce::String timeLeftText (const TimeLeft& left)
{
    const auto key = left.unit == TimeLeft::Unit::seconds   ? TRANS ("{Count} s left")
                     : left.unit == TimeLeft::Unit::minutes ? TRANS ("{Count} min left")
                                                            : TRANS ("{Count} h left");
    return key.replace ("{Count}", juce::String (left.count));
}

juce::String progressDetail (double done, double total, double speed)
{
    auto line = juce::String (total < 0.0 ? sizeText (done) : fmt::format ("{} / {}", sizeText (done), sizeText (total)));

    if (speed > 0.0)
    {
        // Halfway through 10 MiB at 1 MiB a second the untranslated line is "5.0 MiB / 10.0 MiB
        // (1024.0 KiB/s, 5 s left)".
        line << " (" << sizeText (speed) << "/s";

        if (const auto left = timeLeft (done, total, speed))
            line << ", " << timeLeftText (*left);

        line << ")";
    }

    return line;
}

juce::String retryText (int secondsUntilRetry)
{
    return TRANS ("trying again in {Count} s").replace ("{Count}", juce::String (secondsUntilRetry));
}

juce::String retryNotice (int secondsUntilRetry, int retry, int retryLimit)
{
    return TRANS ("trying again in {Count} s (retry {Retry} of {Limit})")
        .replace ("{Count}", juce::String (secondsUntilRetry))
        .replace ("{Retry}", juce::String (retry))
        .replace ("{Limit}", juce::String (retryLimit));
}
