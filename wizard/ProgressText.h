#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A byte count with one decimal in KiB, MiB or GiB ("0.5 KiB", "1.2 MiB").
std::string sizeText (double bytes);

// The done values of the last 30 refreshes (ten a second), oldest first,
// from which the transfer speed is estimated.
class SpeedSamples
{
public:
    static constexpr std::size_t capacity = 30;
    static constexpr double refreshesPerSecond = 10.0;

    void clear() { count = 0; next = 0; }
    void add (double done);

    std::size_t size() const { return count; }
    double oldest() const;
    double newest() const;

    // Bytes per second over the whole ring; 0 until it is full.
    double speed() const;

private:
    std::array<double, capacity> values {};
    std::size_t count = 0;
    std::size_t next = 0;
};

// The time a download still needs, in the one unit it is shown in.
struct TimeLeft
{
    enum class Unit { seconds, minutes, hours };

    Unit unit = Unit::seconds;
    std::int64_t count = 0;

    bool operator== (const TimeLeft& other) const { return unit == other.unit && count == other.count; }
};

// What is left at the given speed: whole seconds below a minute, whole
// minutes below an hour, whole hours beyond. Nothing when the total is
// unknown (negative), the speed is not positive or nothing is left.
std::optional<TimeLeft> timeLeft (double done, double total, double speed);

// The translated "… left" text of a time left.
juce::String timeLeftText (const TimeLeft& left);

// The line under the progress bar. An unknown total (negative) shows only what
// has arrived; speed, and with it the time left, is shown only when positive.
juce::String progressDetail (double done, double total, double speed);

// The translated "trying again in … s" of a pause before a retry.
juce::String retryText (int secondsUntilRetry);

// The translated notice of a retry: the wait left, and which retry of how
// many it is.
juce::String retryNotice (int secondsUntilRetry, int retry, int retryLimit);
