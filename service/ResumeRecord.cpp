/*
 * Converts a resume record to and from a small text of a header line and four "key value" lines,
 * and derives the source and file name that go with a piece. Writing and reading apply matching
 * checks on name, tag and total, so a malformed record yields nullopt and not a partly filled
 * result.
 */
#include "service/ResumeRecord.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace
{
const std::string header = "kestrune-piece 1";
// The order matters: formatResumeRecord writes the lines in it and parseResumeRecord picks values
// by index.
const std::vector<std::string> keys { "name", "source", "etag", "total" };
constexpr std::size_t longestFileName = 255;

bool holdsLineBreak (const std::string& text)
{
    return text.find_first_of ("\r\n") != std::string::npos;
}

std::optional<std::int64_t> positiveNumber (const std::string& text)
{
    // Eighteen digits always fit into 64 bits. Refusing a leading zero rules out "0" and "007"; a
    // negative such as "-5" is caught below by its value.
    if (text.empty() || text.size() > 18 || text.front() == '0')
        return std::nullopt;

    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);

    if (error != std::errc() || stop != end || value <= 0)
        return std::nullopt;

    return value;
}

// FNV-1a: fixed across builds and runs, unlike std::hash.
std::uint64_t nameHash (const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (const auto c : text)
    {
        hash ^= (unsigned char) c;
        hash *= 0x100000001b3ull;
    }

    return hash;
}
} // namespace

std::optional<std::string> formatResumeRecord (const ResumeRecord& record)
{
    // A line break inside a value would start a new line and break the format, so such a record is
    // not written.
    if (record.installerName.empty() || holdsLineBreak (record.installerName) || holdsLineBreak (record.source)
        || ! isStrongEntityTag (record.entityTag) || record.total <= 0)
        return std::nullopt;

    return fmt::format ("{}\nname {}\nsource {}\netag {}\ntotal {}\n",
                        header, record.installerName, record.source, record.entityTag, record.total);
}

std::optional<ResumeRecord> parseResumeRecord (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;

    while (start < text.size())
    {
        const auto end = text.find ('\n', start);

        // The last line needs its line feed too, so a text cut off in mid-line is refused.
        if (end == std::string::npos)
            return std::nullopt;

        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    if (lines.size() != keys.size() + 1 || lines.front() != header)
        return std::nullopt;

    std::vector<std::string> values;

    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        const auto& line = lines[i + 1];
        // "name setup.run" must begin with "name " and leaves "setup.run"; spaces in the value are
        // kept.
        const auto prefix = keys[i] + " ";

        if (line.compare (0, prefix.size(), prefix) != 0 || line.find ('\r') != std::string::npos)
            return std::nullopt;

        values.push_back (line.substr (prefix.size()));
    }

    const auto total = positiveNumber (values[3]);

    if (values[0].empty() || ! isStrongEntityTag (values[2]) || ! total)
        return std::nullopt;

    return ResumeRecord { values[0], values[1], values[2], *total };
}

bool isStrongEntityTag (const std::string& tag)
{
    // A weak tag such as W/"abc" fails here because it starts with W, while an empty pair of
    // quotes passes.
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"')
        return false;

    for (std::size_t i = 1; i + 1 < tag.size(); ++i)
    {
        const auto byte = (unsigned char) tag[i];

        // etagc: %x21 / %x23-7E / obs-text
        if (byte < 0x21 || byte == '"' || byte == 0x7f)
            return false;
    }

    return true;
}

std::string resumeSource (const std::string& downloadLink)
{
    return downloadLink.substr (0, downloadLink.find_first_of ("?#"));
}

std::string pieceFileName (const std::string& installerName)
{
    const auto plain = "." + installerName + ".part";

    // The dot and ".part" add 6 bytes, so names of up to 249 bytes are kept; a longer one is
    // replaced by its hash, giving 31 bytes in all.
    if (plain.size() <= longestFileName)
        return plain;

    return fmt::format (".kestrune-{:016x}.part", nameHash (installerName));
}
