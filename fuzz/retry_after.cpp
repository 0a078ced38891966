// A Retry-After value from a server. Whatever it says, the wait is never
// negative and never above the cap, and plain digits are always read.
#include "service/retry/RetryPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string value (reinterpret_cast<const char*> (data), size);
    const auto now = std::chrono::system_clock::from_time_t (1765584000);
    const auto wait = parseRetryAfter (value, now);

    if (wait && (*wait < std::chrono::milliseconds (0) || *wait > retryAfterCap))
        std::abort();

    const auto digitsOnly = ! value.empty()
                            && std::all_of (value.begin(), value.end(), [] (unsigned char c) { return c >= '0' && c <= '9'; });

    if (digitsOnly && ! wait)
        std::abort();

    return 0;
}
