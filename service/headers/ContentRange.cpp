/*
 * Parses a byte range strictly from left to right: readNumber and skip share one position, which
 * each moves past what it accepts, and parseContentRange gives up at the first mismatch.
 */
#include "service/headers/ContentRange.h"

namespace
{
constexpr std::int64_t largestValue = std::int64_t (1) << 62;

// Reads the digits at position up to the first non-digit; nothing for no
// digit or a value above largestValue.
std::optional<std::int64_t> readNumber (const std::string& text, std::size_t& position)
{
    const auto start = position;
    std::int64_t value = 0;

    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
    {
        const auto digit = text[position] - '0';

        // Tested before multiplying, so value never passes largestValue and cannot overflow: were
        // the limit 50, a value of 5 with digit 1 would be refused, as (50 - 1) / 10 is 4.
        if (value > (largestValue - digit) / 10)
            return std::nullopt;

        value = value * 10 + digit;

        ++position;
    }

    // One way to write each value: no leading zero.
    if (position == start || (text[start] == '0' && position - start > 1))
        return std::nullopt;

    return value;
}

bool skip (const std::string& text, std::size_t& position, char expected)
{
    if (position >= text.size() || text[position] != expected)
        return false;

    ++position;
    return true;
}
} // namespace

std::optional<ContentRange> parseContentRange (const std::string& text)
{
    const std::string unit = "bytes ";

    if (text.compare (0, unit.size(), unit) != 0)
        return std::nullopt;

    std::size_t position = unit.size();
    const auto first = readNumber (text, position);

    if (! first || ! skip (text, position, '-'))
        return std::nullopt;

    const auto last = readNumber (text, position);

    if (! last || ! skip (text, position, '/'))
        return std::nullopt;

    const auto total = readNumber (text, position);

    // Text left after the total is refused too. Positions count from zero and last is included, so
    // with a total of 10 the highest last is 9.
    if (! total || position != text.size() || *first > *last || *last >= *total)
        return std::nullopt;

    return ContentRange { *first, *last, *total };
}
