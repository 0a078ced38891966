#pragma once

#include "service/headers/ContentDigest.h"

#include <cstdint>
#include <optional>
#include <string>

// What a later run needs to ask for the rest of a piece left behind, and to
// know that the rest belongs to the same file: kept with the piece itself.
struct ResumeRecord
{
    std::string installerName;
    // The link without its query: a signed link changes its query from one
    // request to the next while it still names the same file.
    std::string source;
    // A strong entity tag, quotes included.
    std::string entityTag;
    std::int64_t total = 0;
    // The strongest digest the server vouched for the whole file with, or
    // none: an answer for the rest need not repeat it.
    ExpectedDigest digest;

    bool operator== (const ResumeRecord& other) const
    {
        return installerName == other.installerName && source == other.source && entityTag == other.entityTag
            && total == other.total && digest == other.digest;
    }
};

// One line per field, the digest's only when there is one (as its name and
// lower-case hexadecimal); nothing when a field holds a line break or the
// record would not parse back (an entity tag that is not strong, a total
// below 1, a digest of the wrong length).
std::optional<std::string> formatResumeRecord (const ResumeRecord& record);

// The exact text formatResumeRecord writes; nothing for anything else.
std::optional<ResumeRecord> parseResumeRecord (const std::string& text);

// A strong entity tag: "opaque" with visible characters between the quotes,
// no W/ prefix. Only a strong one may ask for a part of a file (If-Range).
bool isStrongEntityTag (const std::string& tag);

// The link up to its query or fragment.
std::string resumeSource (const std::string& downloadLink);

// The piece's name for an installer: ".NAME.part", or, when that would be
// longer than a file name may be, a name made from a hash of NAME.
std::string pieceFileName (const std::string& installerName);
