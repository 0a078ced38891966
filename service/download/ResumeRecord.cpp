/*
 * Turns a ResumeRecord into text that a later run can read back, and derives the names that go
 * with it. formatResumeRecord checks the fields and writes a header line, four keyed lines and,
 * when there is a digest, a sixth line; parseResumeRecord splits that text and applies matching
 * checks, so a damaged record yields nothing rather than a wrong offset or tag. Both lean on
 * header, keys and isStrongEntityTag. resumeSource and pieceFileName stand apart and work on plain
 * strings.
 */
#include "service/download/ResumeRecord.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <vector>

namespace
{
// Compared as a whole line, so changing it makes the records already on disk unreadable.
const std::string header = "kestrune-piece 1";
// The order is part of the format: parseResumeRecord picks its values by index. The digest line is
// optional and so is not listed.
const std::vector<std::string> keys { "name", "source", "etag", "total" };
constexpr std::size_t longestFileName = 255;

// A break inside a field would end its line early and shift the lines after it.
bool holdsLineBreak (const std::string& text)
{
    return text.find_first_of ("\r\n") != std::string::npos;
}

std::optional<std::int64_t> positiveNumber (const std::string& text)
{
    // Eighteen digits fit in 64 bits whatever they are. Refusing a leading zero leaves one
    // spelling for each number.
    if (text.empty() || text.size() > 18 || text.front() == '0')
        return std::nullopt;

    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);

    // "12x" converts to 12 but stops before the x, so the end must be checked too; "-5" converts
    // fully and falls to the sign test.
    if (error != std::errc() || stop != end || value <= 0)
        return std::nullopt;

    return value;
}

constexpr DigestAlgorithm digestAlgorithms[] { DigestAlgorithm::crc32c, DigestAlgorithm::md5, DigestAlgorithm::sha256,
                                                DigestAlgorithm::sha512 };

std::string digestLine (const ExpectedDigest& digest)
{
    std::string hexadecimal;

    // The cast keeps the byte between 0 and 255 even where char is signed, so each one gives
    // exactly two digits.
    for (const auto byte : digest.value)
        hexadecimal += fmt::format ("{:02x}", (unsigned char) byte);

    return fmt::format ("digest {} {}\n", digestName (digest.algorithm), hexadecimal);
}

bool isWellFormed (const ExpectedDigest& digest)
{
    // Without an algorithm there must be no bytes either.
    return digest.algorithm == DigestAlgorithm::none ? digest.value.empty() : digest.value.size() == digestSize (digest.algorithm);
}

// "NAME HEX" as digestLine writes it, and nothing else: lower-case digits, the algorithm's length.
std::optional<ExpectedDigest> parseDigest (const std::string& text)
{
    const auto space = text.find (' ');

    if (space == std::string::npos)
        return std::nullopt;

    const auto name = text.substr (0, space);
    const auto hexadecimal = text.substr (space + 1);

    for (const auto algorithm : digestAlgorithms)
    {
        // The length is settled before decoding, 64 digits for SHA-256, so the loop below can take
        // pairs without running past the end.
        if (name != digestName (algorithm) || hexadecimal.size() != 2 * digestSize (algorithm))
            continue;

        ExpectedDigest digest { algorithm, {} };

        for (std::size_t i = 0; i < hexadecimal.size(); i += 2)
        {
            unsigned value = 0;
            const auto begin = hexadecimal.data() + i;
            const auto [stop, error] = std::from_chars (begin, begin + 2, value, 16);

            // from_chars takes both cases in base 16, hence the separate test for capitals. In
            // "1g" it stops after one character.
            if (error != std::errc() || stop != begin + 2 || std::isupper ((unsigned char) begin[0]) || std::isupper ((unsigned char) begin[1]))
                return std::nullopt;

            digest.value += (char) value;
        }

        return digest;
    }

    return std::nullopt;
}

// FNV-1a: fixed across builds and runs, unlike std::hash.
std::uint64_t nameHash (const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (const auto c : text)
    {
        // Without the cast a signed char above 0x7f would be sign-extended and change the upper
        // bits as well.
        hash ^= (unsigned char) c;
        hash *= 0x100000001b3ull;
    }

    return hash;
}
} // namespace

std::optional<std::string> formatResumeRecord (const ResumeRecord& record)
{
    // The entity tag needs no line break test of its own, as isStrongEntityTag refuses control
    // characters. An empty source is let through.
    if (record.installerName.empty() || holdsLineBreak (record.installerName) || holdsLineBreak (record.source)
        || ! isStrongEntityTag (record.entityTag) || record.total <= 0 || ! isWellFormed (record.digest))
        return std::nullopt;

    // The last placeholder has no line break after it because digestLine brings its own.
    return fmt::format ("{}\nname {}\nsource {}\netag {}\ntotal {}\n{}",
                        header, record.installerName, record.source, record.entityTag, record.total,
                        record.digest.algorithm == DigestAlgorithm::none ? std::string() : digestLine (record.digest));
}

std::optional<ResumeRecord> parseResumeRecord (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;

    while (start < text.size())
    {
        const auto end = text.find ('\n', start);

        // Each line must be ended: a record cut off inside "total 1234" could otherwise pass for a
        // total of 12.
        if (end == std::string::npos)
            return std::nullopt;

        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    // A record written before digests were kept has no digest line.
    const auto digestLines = lines.size() == keys.size() + 2 ? 1u : 0u;

    // Five lines, or six with a digest. Empty text has none and fails on the count before front()
    // is reached.
    if (lines.size() != keys.size() + 1 + digestLines || lines.front() != header)
        return std::nullopt;

    std::vector<std::string> values;

    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        const auto& line = lines[i + 1];
        const auto prefix = keys[i] + " ";

        // The prefix includes the space, so a longer key that merely begins the same way does not
        // match.
        if (line.compare (0, prefix.size(), prefix) != 0 || line.find ('\r') != std::string::npos)
            return std::nullopt;

        values.push_back (line.substr (prefix.size()));
    }

    const auto total = positiveNumber (values[3]);

    if (values[0].empty() || ! isStrongEntityTag (values[2]) || ! total)
        return std::nullopt;

    ExpectedDigest digest;

    if (digestLines > 0)
    {
        const std::string prefix = "digest ";
        const auto& line = lines.back();
        const auto parsed = line.compare (0, prefix.size(), prefix) == 0 ? parseDigest (line.substr (prefix.size())) : std::nullopt;

        if (! parsed)
            return std::nullopt;

        digest = *parsed;
    }

    return ResumeRecord { values[0], values[1], values[2], *total, digest };
}

bool isStrongEntityTag (const std::string& tag)
{
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"')
        return false;

    for (std::size_t i = 1; i + 1 < tag.size(); ++i)
    {
        // Unsigned, so that bytes from 0x80 up pass instead of looking negative.
        const auto byte = (unsigned char) tag[i];

        // etagc: %x21 / %x23-7E / obs-text
        if (byte < 0x21 || byte == '"' || byte == 0x7f)
            return false;
    }

    return true;
}

std::string resumeSource (const std::string& downloadLink)
{
    // With neither mark present the search gives npos and the whole link is kept:
    // "/a/setup.bin?sig=1" becomes "/a/setup.bin".
    return downloadLink.substr (0, downloadLink.find_first_of ("?#"));
}

std::string pieceFileName (const std::string& installerName)
{
    const auto plain = "." + installerName + ".part";

    // The additions take six bytes, so names of up to 249 bytes are kept as they are.
    if (plain.size() <= longestFileName)
        return plain;

    return fmt::format (".kestrune-{:016x}.part", nameHash (installerName));
}
