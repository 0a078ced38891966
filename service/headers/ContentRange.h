#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a 206 answer says it carries: bytes first to last of total.
struct ContentRange
{
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t total = -1;
};

// Reads "bytes FIRST-LAST/TOTAL" exactly (decimal digits without a leading
// zero, no signs, no spaces but the one after "bytes", no value beyond 2^62)
// with first <= last < total; nothing for any other text, including
// "bytes */TOTAL" and an unknown "*" total.
std::optional<ContentRange> parseContentRange (const std::string& text);
