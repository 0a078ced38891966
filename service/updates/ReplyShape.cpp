/*
 * Checks a reply's JSON syntax in one forward pass over its bytes, building no values. A loop
 * reads one value per turn, and a stack of opening brackets stands in for recursion, so nesting
 * costs heap bytes, not call frames. Object keys are read when a brace opens or a comma is passed,
 * which leaves the loop always standing where a value is due. Malformed text gives false, while
 * excessive nesting or oversized numbers throw ServerError from deep inside the walk.
 */
#include "service/updates/ReplyShape.h"

#include "errors/Errors.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// The framework's number reader accumulates an integer part in 64 bits and an
// exponent in 32 bits without checking for overflow; larger values are refused
// before it sees them.
constexpr std::uint64_t maxIntegerPart = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
// Nine digits stay below 2147483647, so an accepted exponent fits a signed 32-bit integer with
// either sign.
constexpr std::uint64_t maxExponent = 999999999;

bool isJsonSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c)
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Good for one walk: position only moves forward and is not reset. It points into the caller's
// string, which must outlive the object unchanged.
class ReplyShape
{
public:
    explicit ReplyShape (const std::string& body)
        : position (body.data()),
          // The parser sees the text only up to its first NUL.
          end (std::find (body.data(), body.data() + body.size(), '\0'))
    {
    }

    bool isJson()
    {
        skipSpace();

        // The root must be an object or array; an empty body or a bare value such as 12 is
        // refused.
        if (position == end || (*position != '{' && *position != '['))
            return false;

        // For {"a":[1,2]}, the brace opens and key a is read, then the bracket opens. 1 is read
        // and its comma passed; after 2, both closers are popped in one call and the stack is
        // empty.
        for (;;)
        {
            skipSpace();

            if (position != end && (*position == '{' || *position == '['))
            {
                const auto opened = openContainer (*position);

                if (opened == Opened::failed)
                    return false;

                if (opened == Opened::valueDue)
                    continue;
            }
            else if (! readScalar())
            {
                return false;
            }

            if (! closeFinishedContainers())
                return false;

            // The outermost container has ended, so only white space may follow: "{} {}" is
            // refused.
            if (open.empty())
            {
                skipSpace();
                return position == end;
            }
        }
    }

private:
    const char* position;
    const char* end;
    // Openers of the containers not yet closed, innermost last; the top decides which closer fits
    // and whether a comma must be followed by a key.
    std::vector<char> open;

    void skipSpace()
    {
        while (position != end && isJsonSpace (*position))
            ++position;
    }

    bool take (char c)
    {
        skipSpace();

        if (position == end || *position != c)
            return false;

        ++position;
        return true;
    }

    static char closerOf (char opener) { return opener == '{' ? '}' : ']'; }

    bool readScalar()
    {
        if (position == end)
            return false;

        const auto c = *position;

        if (c == '"' || c == '\'')
            return readString (c);

        if (c == '-' || isDigit (c))
            return readNumber();

        return readLiteral ("true") || readLiteral ("false") || readLiteral ("null");
    }

    enum class Opened { failed, empty, valueDue };

    // Leaves an empty container's closer to closeFinishedContainers.
    Opened openContainer (char opener)
    {
        // Tested before the push, so 32 open containers are accepted and opening a 33rd throws.
        if (open.size() == (std::size_t) maxReplyNesting)
            throw ServerError ("server retrurned invalid data (nested deeper than "
                               + std::to_string (maxReplyNesting) + " levels)");

        ++position;
        open.push_back (opener);
        skipSpace();

        // An empty container has to be recognised here, because once a value is due a closer is
        // refused. That is also how "[1,]" fails.
        if (position != end && *position == closerOf (opener))
            return Opened::empty;

        if (opener == '{' && ! readKey())
            return Opened::failed;

        return Opened::valueDue;
    }

    // After a value (or at the closer of an empty container): commas lead to
    // the next value, closers end containers. True when the next value is due
    // or the outermost container ended.
    bool closeFinishedContainers()
    {
        // One value can end several containers, as in "1]]}": a closed container is itself a
        // finished value of the one around it.
        while (! open.empty())
        {
            skipSpace();

            if (position == end)
                return false;

            if (*position == closerOf (open.back()))
            {
                ++position;
                open.pop_back();
                continue;
            }

            if (*position != ',')
                return false;

            ++position;
            // Reading the key here is what makes "{"a":1,}" fail, since the closing brace is no
            // quote.
            return open.back() == '{' ? readKey() : true;
        }

        return true;
    }

    // The parser refuses an empty name and any string holding U+0000.
    bool readKey()
    {
        skipSpace();

        if (position == end || *position != '"')
            return false;

        const auto start = position;

        // A distance of 2 means just the two quotes, so the name is empty.
        if (! readString ('"') || position - start == 2)
            return false;

        return take (':');
    }

    bool readString (char quote)
    {
        // The first step passes the opening quote. Reaching the end of the text before the closing
        // quote falls through to false.
        for (++position; position != end; )
        {
            const auto c = *position++;

            if (c == quote)
                return true;

            if (c != '\\')
                continue;

            if (position == end)
                return false;

            // The escaped character is consumed whatever it is, so an escaped quote or backslash
            // can't end the string.
            if (*position++ != 'u')
                continue;

            // The length is tested first, so the four digits are never read past the end.
            if (end - position < 4 || ! std::all_of (position, position + 4, isHexDigit)
                || std::all_of (position, position + 4, [] (char h) { return h == '0'; }))
                return false;

            position += 4;
        }

        return false;
    }

    // Reads a run of digits; false when there is none. Throws when its value
    // exceeds limit.
    bool readDigits (std::uint64_t limit)
    {
        const auto start = position;
        std::uint64_t value = 0;

        for (; position != end && isDigit (*position); ++position)
        {
            const auto digit = (std::uint64_t) (*position - '0');

            // Tests value * 10 + digit against limit without computing it, as the product could
            // overflow. With limit 999999999, value 99999999 and digit 9 pass, since 999999990 /
            // 10 is 99999999; value 100000000 throws on any further digit.
            if (value > (limit - digit) / 10)
                throw ServerError ("server retrurned invalid data (number too large)");

            value = value * 10 + digit;
        }

        return position != start;
    }

    // The sign is passed before the limit is applied to the magnitude, so -9223372036854775808 is
    // refused too.
    bool readNumber()
    {
        if (*position == '-')
            ++position;

        if (! readDigits (maxIntegerPart))
            return false;

        if (position != end && *position == '.')
        {
            ++position;

            // Digits after the point are only rounded, never accumulated.
            const auto start = position;
            position = std::find_if_not (position, end, isDigit);

            if (position == start)
                return false;
        }

        if (position != end && (*position == 'e' || *position == 'E'))
        {
            ++position;

            if (position != end && (*position == '+' || *position == '-'))
                ++position;

            if (! readDigits (maxExponent))
                return false;
        }

        return true;
    }

    // What follows the word is not looked at here: in "[truex]" the x is refused by
    // closeFinishedContainers, being neither comma nor closer.
    bool readLiteral (const char* word)
    {
        const auto length = std::char_traits<char>::length (word);

        if ((std::size_t) (end - position) < length || ! std::equal (word, word + length, position))
            return false;

        position += length;
        return true;
    }
};
} // namespace

bool hasSafeJsonShape (const std::string& body)
{
    return ReplyShape (body).isJson();
}
