#include "service/UpdateReplies.h"

#include "errors/Errors.h"

#include <juce_core/juce_core.h>

#include <utf8.h>

namespace
{
juce::var parseJson (const std::string& body)
{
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
    facts.latestVersionNumber = (int) requireKey (reply, "latestVersionNumber");
    facts.latestVersionString = requireKey (reply, "latestVersionString").toString().toStdString();
    requireKey (reply, "minEditorVersion");
    return facts;
}

LinkReply parseLinkReply (const std::string& body)
{
    const auto reply = parseJson (body);

    const auto& links = requireKey (reply, "downloadLinks");
    const auto totalSize = (juce::int64) requireKey (reply, "totalSize");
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
