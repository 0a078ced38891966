#include "service/retry/RetryPolicy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

std::chrono::milliseconds backoffDelay (int retry, double unitRandom, const BackoffSettings& settings)
{
    const auto cap = (double) std::max<std::int64_t> (0, settings.cap.count());
    // 2^62 already exceeds any cap; the exponent stays small so it never overflows.
    const auto growth = std::ldexp (1.0, std::clamp (retry, 1, 63) - 1);
    const auto ceiling = std::min (cap, (double) std::max<std::int64_t> (0, settings.base.count()) * growth);
    const auto chance = std::isfinite (unitRandom) ? std::clamp (unitRandom, 0.0, 1.0) : 0.0;

    return std::chrono::milliseconds ((std::int64_t) std::floor (chance * ceiling));
}

std::optional<std::chrono::milliseconds> parseRetryAfter (const std::string& value,
                                                          std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;

    const auto first = value.find_first_not_of (" \t");

    if (first == std::string::npos)
        return std::nullopt;

    const auto text = value.substr (first, value.find_last_not_of (" \t") - first + 1);
    const auto capSeconds = (std::int64_t) retryAfterCap.count();

    if (std::all_of (text.begin(), text.end(), [] (unsigned char c) { return c >= '0' && c <= '9'; }))
    {
        std::int64_t seconds = 0;

        for (const auto c : text)
            seconds = std::min (capSeconds, seconds * 10 + (c - '0'));

        return milliseconds (seconds * 1000);
    }

    // An HTTP date: any of the three forms HTTP allows. A date before 1970
    // or one curl cannot read is -1 and not a date.
    const auto when = curl_getdate (text.c_str(), nullptr);

    if (when < 0)
        return std::nullopt;

    // In whole seconds (the date has no finer ones), so a far date cannot overflow.
    const auto seconds = (std::int64_t) when - (std::int64_t) system_clock::to_time_t (now);
    return milliseconds (std::clamp<std::int64_t> (seconds, 0, capSeconds) * 1000);
}
