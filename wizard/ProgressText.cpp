#include "wizard/ProgressText.h"

#include <fmt/format.h>

namespace
{
constexpr double kib = 1024.0;
constexpr double mib = 1048576.0;
constexpr double gib = 1073741824.0;
} // namespace

std::string sizeText (double bytes)
{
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

    return (newest() - oldest()) / (static_cast<double> (capacity) / refreshesPerSecond);
}

std::string progressDetail (double done, double total, double speed)
{
    auto line = total < 0.0 ? sizeText (done) : fmt::format ("{} / {}", sizeText (done), sizeText (total));

    if (speed > 0.0)
        line += fmt::format (" ({}/s)", sizeText (speed));

    return line;
}
