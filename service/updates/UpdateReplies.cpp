#include "service/updates/UpdateReplies.h"

#include "errors/Errors.h"
#include "service/updates/ReplyShape.h"

#include <juce_core/juce_core.h>

#include <utf8.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
juce::var parseJson (const std::string& body)
{
    requireValidUtf8 (body.data(), body.size());

    // What the framework's parser would not make an object of is no object.
    if (! hasSafeJsonShape (body))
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
