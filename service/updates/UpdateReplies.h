#pragma once

#include "service/updates/ReplyShape.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Validation of the update service's replies, apart from the transport.

// What the version endpoint says.
struct VersionReply
{
    std::int32_t latestVersionNumber = 0;
    std::string latestVersionString;
};

// What the link endpoint says; totalSize is never negative.
struct LinkReply
{
    std::string downloadLink;
    std::int64_t totalSize = 0;
};

// Throws ServerError unless the bytes are valid UTF-8.
void requireValidUtf8 (const char* data, std::size_t size);

// Both take a reply body and return its facts, or throw ServerError naming the
// first thing missing, malformed or out of range. The body's encoding, nesting
// and numbers are checked before any of it is parsed.
VersionReply parseVersionReply (const std::string& body);
LinkReply parseLinkReply (const std::string& body);
