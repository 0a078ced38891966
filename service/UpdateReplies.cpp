#include "service/UpdateReplies.h"

#include "errors/Errors.h"

#include <juce_core/juce_core.h>

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
// The framework's number reader accumulates an integer part in 64 bits and an
// exponent in 32 bits without checking for overflow; larger values are refused
// before it sees them.
constexpr std::uint64_t maxIntegerPart = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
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

// Walks a reply once, without recursion, before the framework's parser sees
// it. Says whether the reply is JSON the parser reads safely; throws
// ServerError for JSON it must not be given (too deep, numbers too long).
// Beyond standard JSON it takes what the parser takes in strings: single
// quotes for values and any escaped character.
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

        if (position == end || (*position != '{' && *position != '['))
            return false;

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
        if (open.size() == (std::size_t) maxReplyNesting)
            throw ServerError ("server retrurned invalid data (nested deeper than "
                               + std::to_string (maxReplyNesting) + " levels)");

        ++position;
        open.push_back (opener);
        skipSpace();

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

        if (! readString ('"') || position - start == 2)
            return false;

        return take (':');
    }

    bool readString (char quote)
    {
        for (++position; position != end; )
        {
            const auto c = *position++;

            if (c == quote)
                return true;

            if (c != '\\')
                continue;

            if (position == end)
                return false;

            if (*position++ != 'u')
                continue;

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

            if (value > (limit - digit) / 10)
                throw ServerError ("server retrurned invalid data (number too large)");

            value = value * 10 + digit;
        }

        return position != start;
    }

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

    bool readLiteral (const char* word)
    {
        const auto length = std::char_traits<char>::length (word);

        if ((std::size_t) (end - position) < length || ! std::equal (word, word + length, position))
            return false;

        position += length;
        return true;
    }
};

juce::var parseJson (const std::string& body)
{
    requireValidUtf8 (body.data(), body.size());

    // What the framework's parser would not make an object of is no object.
    if (! ReplyShape (body).isJson())
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (body.data(), (int) body.size()));
}

// Presence is tested with hasProperty, which also fails when the reply is not
// an object; a key whose value is null counts as present.
const juce::var& requireKey (const juce::var& reply, const char* key)
{
    const juce::Identifier name (key);

    if (! reply.hasProperty (name))
        throw ServerError (std::string ("missing ") + key);

    return reply[name];
}

// The leading decimal number of a text, as the framework's variant reads it,
// or nothing when it does not fit in 64 bits.
std::optional<std::int64_t> leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    // Accumulated as a negative number, which reaches one further than a positive one.
    std::int64_t value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (std::int64_t) (*p - '0');

        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            return std::nullopt;

        value = value * 10 - digit;
    }

    if (negative)
        return value;

    if (value == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;

    return -value;
}

// A value converted to an integer the way the framework's variant does it
// (numbers truncated toward zero, texts by their leading number, true as 1,
// anything else as 0), or a ServerError when the result lies outside Integer.
template <typename Integer>
Integer integerValue (const juce::var& value, const char* key)
{
    using Limits = std::numeric_limits<Integer>;
    const auto outOfRange = [key] { return ServerError (std::string (key) + " is out of range"); };

    if (value.isDouble())
    {
        const auto truncated = std::trunc ((double) value);

        // The upper limit plus one is a power of two, exact as a double.
        if (! (truncated >= (double) Limits::min() && truncated < -2.0 * (double) (Limits::min() / 2)))
            throw outOfRange();

        return (Integer) truncated;
    }

    std::optional<std::int64_t> whole;

    if (value.isInt() || value.isInt64() || value.isBool())
        whole = (juce::int64) value;
    else if (value.isString())
        whole = leadingInteger (value.toString());
    else
        whole = 0;

    if (! whole || *whole < (std::int64_t) Limits::min() || *whole > (std::int64_t) Limits::max())
        throw outOfRange();

    return (Integer) *whole;
}
} // namespace

void requireValidUtf8 (const char* data, std::size_t size)
{
    if (! utf8::is_valid (data, data + size))
        throw ServerError ("server retrurned invalid data (invalid utf-8 codeunit)");
}

VersionReply parseVersionReply (const std::string& body)
{
    const auto reply = parseJson (body);

    VersionReply facts;
    facts.latestVersionNumber = integerValue<std::int32_t> (requireKey (reply, "latestVersionNumber"), "latestVersionNumber");
    facts.latestVersionString = requireKey (reply, "latestVersionString").toString().toStdString();
    integerValue<std::int32_t> (requireKey (reply, "minEditorVersion"), "minEditorVersion");
    return facts;
}

LinkReply parseLinkReply (const std::string& body)
{
    const auto reply = parseJson (body);

    const auto& links = requireKey (reply, "downloadLinks");
    const auto totalSize = integerValue<std::int64_t> (requireKey (reply, "totalSize"), "totalSize");
    const auto* linkArray = links.getArray();

    if (linkArray == nullptr)
        throw ServerError ("downloadLink is not an array");

    if (linkArray->size() != 1)
        throw ServerError ("multiple download links is not supported");

    LinkReply facts;
    facts.downloadLink = linkArray->getReference (0).toString().toStdString();
    facts.totalSize = totalSize > 0 ? totalSize : 0;
    return facts;
}
