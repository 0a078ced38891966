#pragma once

#include <array>
#include <cstddef>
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

// The line under the progress bar. An unknown total (negative) shows only what
// has arrived; speed is shown only when positive.
std::string progressDetail (double done, double total, double speed);
