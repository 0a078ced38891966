// A 206 answer's Content-Range. An accepted one is ordered and in bounds, and
// reads back from the text it would be written as.
#include "service/headers/ContentRange.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto range = parseContentRange (text);

    if (! range)
        return 0;

    if (range->first < 0 || range->first > range->last || range->last >= range->total || range->total > (std::int64_t (1) << 62))
        std::abort();

    const auto written = "bytes " + std::to_string (range->first) + "-" + std::to_string (range->last) + "/" + std::to_string (range->total);

    if (written != text)
        std::abort();

    return 0;
}
