/*
 * Reads the digests a server states in its header fields and picks the strongest. strongestDigest
 * walks the readers table, joins the lines of each field and hands the value to that row's
 * function: StructuredDictionary does the parsing for the structured fields, readListedDigest for
 * the comma-separated ones, and readMd5 takes a bare value. All three ways decode with
 * decodeBase64 and pass through digestOf, so a digest that comes out has exactly its algorithm's
 * size. The comparisons take the order of DigestAlgorithm's enumerators as the order of strength,
 * with none below the rest.
 */
#include "service/headers/ContentDigest.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>

// Every field is read strictly, and one that cannot be read counts as no
// digest at all, as does an algorithm not known here: a malformed or novel
// header is the server's slip, not proof of a damaged file, and must not
// fail a download that is good. Only a readable digest that disagrees does.

const char* const wantReprDigestField = "Want-Repr-Digest: sha-256=10, sha-512=3";

namespace
{
std::string lowerCase (std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}


// The padding sign gives -1 as well, which is how decodeBase64 refuses one in the wrong place.
int base64Value (char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64; the padding may be left out (RFC 8941 asks parsers to
// allow that), but what is there must be exact, unused bits included.
std::optional<std::string> decodeBase64 (const std::string& text)
{
    auto end = text.size();

    // Padding is taken off only when it fills the text to a multiple of four: "QQ==" leaves two
    // characters and "QUI=" three, while "QQ=" keeps its sign and fails in the loop.
    if (end % 4 == 0 && end > 0 && text[end - 1] == '=')
        end -= text[end - 2] == '=' ? 2u : 1u;

    // One character left over carries six bits, too few for a byte.
    if (end % 4 == 1)
        return std::nullopt;

    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;

    for (std::size_t i = 0; i < end; ++i)
    {
        const auto value = base64Value (text[i]);

        if (value < 0)
            return std::nullopt;

        // Old bits are never cleared; they move out at the top, and only the lowest held bits are
        // ever read.
        bits = (bits << 6) | (std::uint32_t) value;
        held += 6;

        if (held >= 8)
        {
            held -= 8;
            bytes += (char) ((bits >> held) & 0xff);
        }
    }

    // "QQ" gives the byte 0x41 and four spare zero bits; "QR" gives the same byte but leaves a
    // spare 1, so it is refused. Each byte string thus has one accepted spelling apart from the
    // padding.
    if ((bits & ((1u << held) - 1)) != 0)
        return std::nullopt;

    return bytes;
}

std::optional<ExpectedDigest> digestOf (DigestAlgorithm algorithm, const std::string& bytes)
{
    // none has to be refused by name: its size is 0, so empty bytes would match it.
    if (algorithm == DigestAlgorithm::none || bytes.size() != digestSize (algorithm))
        return std::nullopt;

    return ExpectedDigest { algorithm, bytes };
}

// RFC 8941 dictionaries: the byte sequences among the members, by key. The
// whole field fails on any fault, as the RFC asks.
class StructuredDictionary
{
public:
    static std::optional<std::map<std::string, std::string>> parse (const std::string& text)
    {
        // The reader keeps a reference to text, which is fine as long as it does not outlive this
        // call.
        StructuredDictionary reader (text);

        if (! reader.readDictionary())
            return std::nullopt;

        return std::move (reader.byteSequences);
    }

private:
    explicit StructuredDictionary (const std::string& textToRead) : text (textToRead) {}

    const std::string& text;
    std::size_t at = 0;
    std::map<std::string, std::string> byteSequences;

    bool atEnd() const { return at >= text.size(); }
    // Gives '\0' at the end, so the callers can look at the next character without a bounds check.
    char next() const { return atEnd() ? '\0' : text[at]; }

    void skip (const char* characters)
    {
        while (! atEnd() && std::strchr (characters, text[at]) != nullptr)
            ++at;
    }

    static bool isLowerAlpha (char c) { return c >= 'a' && c <= 'z'; }
    static bool isDigit (char c) { return c >= '0' && c <= '9'; }
    static bool isAlpha (char c) { return isLowerAlpha (c) || (c >= 'A' && c <= 'Z'); }

    static bool isTokenCharacter (char c)
    {
        // strchr also finds the terminator. Without the '\0' test the token loop in readBareItem
        // would run on for ever at the end of the text.
        return isAlpha (c) || isDigit (c) || (c != '\0' && std::strchr ("!#$%&'*+-.^_`|~:/", c) != nullptr);
    }

    // An empty field is a valid dictionary without members. Each round reads one member and the
    // comma behind it.
    bool readDictionary()
    {
        skip (" ");

        while (! atEnd())
        {
            std::string key;

            if (! readKey (key))
                return false;

            // The last member of a name counts, whatever its type: a later sha-256=1 removes an
            // earlier byte sequence and puts nothing in its place.
            byteSequences.erase (key);

            // A key without a value means true in RFC 8941 and may still have parameters.
            if (next() == '=')
            {
                ++at;
                std::optional<std::string> bytes;

                // An inner list is read only to check it and get past it. For that and for items
                // of other types bytes stays empty, and the key is not stored.
                if (! (next() == '(' ? readInnerList() : readItem (&bytes)))
                    return false;

                if (bytes)
                    byteSequences[key] = *bytes;
            }
            else if (! readParameters())
            {
                return false;
            }

            skip (" \t");

            if (atEnd())
                return true;

            if (next() != ',')
                return false;

            ++at;
            skip (" \t");

            // A comma must be followed by another member, so a trailing one spoils the field.
            if (atEnd())
                return false;
        }

        return true;
    }

    bool readKey (std::string& key)
    {
        // Keys are lower case by the RFC, so "SHA-256=" makes the whole field unreadable here,
        // unlike in readListedDigest.
        if (! isLowerAlpha (next()) && next() != '*')
            return false;

        const auto start = at;

        while (isLowerAlpha (next()) || isDigit (next()) || (next() != '\0' && std::strchr ("_-.*", next()) != nullptr))
            ++at;

        key = text.substr (start, at - start);
        return true;
    }

    bool readInnerList()
    {
        // Steps over the opening bracket the caller has seen.
        ++at;

        while (! atEnd())
        {
            skip (" ");

            if (next() == ')')
            {
                ++at;
                return readParameters();
            }

            if (! readItem (nullptr))
                return false;

            // Items must be set apart by a space. Text that ends before the closing bracket leaves
            // the loop and fails.
            if (next() != ' ' && next() != ')')
                return false;
        }

        return false;
    }

    // bytes may be null, when the caller needs the item checked but not its value.
    bool readItem (std::optional<std::string>* bytes)
    {
        return readBareItem (bytes) && readParameters();
    }

    bool readParameters()
    {
        // Parameters are checked and dropped. A value here is a bare item, so a bracket after the
        // equals sign fails.
        while (next() == ';')
        {
            ++at;
            skip (" ");
            std::string key;

            if (! readKey (key))
                return false;

            if (next() == '=')
            {
                ++at;

                if (! readBareItem (nullptr))
                    return false;
            }
        }

        return true;
    }

    bool readBareItem (std::optional<std::string>* bytes)
    {
        // The first character alone decides the type; at the end of the text it is '\0', which
        // fits none and fails.
        const auto c = next();

        if (c == '-' || isDigit (c))
            return readNumber();

        if (c == '"')
            return readString();

        if (c == ':')
            return readByteSequence (bytes);

        if (c == '?')
            return readBoolean();

        if (isAlpha (c) || c == '*')
        {
            while (isTokenCharacter (next()))
                ++at;

            return true;
        }

        return false;
    }

    bool readNumber()
    {
        if (next() == '-')
            ++at;

        std::size_t integerDigits = 0, fractionDigits = 0;
        bool decimal = false;

        // A second point ends the loop and is left unread, so the caller fails on it, as it is no
        // valid separator.
        while (isDigit (next()) || (next() == '.' && ! decimal))
        {
            if (next() == '.')
            {
                // Checked at the point, because a decimal may have 12 digits before it while an
                // integer may have 15.
                if (integerDigits == 0 || integerDigits > 12)
                    return false;

                decimal = true;
            }
            else
            {
                ++(decimal ? fractionDigits : integerDigits);
            }

            ++at;
        }

        if (integerDigits == 0)
            return false;

        // "1." fails for want of a fraction digit, and "1.2345" for having more than three.
        return decimal ? fractionDigits >= 1 && fractionDigits <= 3 : integerDigits <= 15;
    }

    bool readString()
    {
        ++at;

        while (! atEnd())
        {
            // The character is consumed before it is judged, so at already stands past the closing
            // quote on return.
            const auto c = text[at++];

            if (c == '"')
                return true;

            if (c == '\\')
            {
                // Only a quote or a backslash may be escaped. At the end of the text next()
                // matches neither, so a dangling backslash fails.
                if (next() != '"' && next() != '\\')
                    return false;

                ++at;
            }
            else if ((unsigned char) c < 0x20 || (unsigned char) c > 0x7e)
            {
                return false;
            }
        }

        return false;
    }

    bool readByteSequence (std::optional<std::string>* bytes)
    {
        // start lies just past the opening colon; the next colon ends the sequence, since base64
        // has none.
        const auto start = ++at;
        const auto end = text.find (':', start);

        if (end == std::string::npos)
            return false;

        const auto encoded = text.substr (start, end - start);

        if (! std::all_of (encoded.begin(), encoded.end(), [] (char c) { return base64Value (c) >= 0 || c == '='; }))
            return false;

        at = end + 1;
        // Two colons with nothing between them decode to no bytes. That is valid here and is
        // refused later by digestOf.
        const auto decoded = decodeBase64 (encoded);

        if (! decoded)
            return false;

        if (bytes != nullptr)
            *bytes = decoded;

        return true;
    }

    bool readBoolean()
    {
        ++at;

        if (next() != '0' && next() != '1')
            return false;

        ++at;
        return true;
    }
};

// Repr-Digest, Content-Digest: sha-256 and sha-512 only; the others the RFC
// lists are either insecure or not digests of the bytes.
std::optional<ExpectedDigest> readStructuredDigest (const std::string& value)
{
    const auto members = StructuredDictionary::parse (value);

    if (! members)
        return std::nullopt;

    std::optional<ExpectedDigest> strongest;

    for (const auto& [key, bytes] : *members)
    {
        const auto algorithm = key == "sha-512" ? DigestAlgorithm::sha512
                             : key == "sha-256" ? DigestAlgorithm::sha256
                                                : DigestAlgorithm::none;
        // Unknown keys and wrong lengths give nothing and are passed over, so they do not spoil a
        // good digest beside them.
        const auto digest = digestOf (algorithm, bytes);

        if (digest && (! strongest || digest->algorithm > strongest->algorithm))
            strongest = digest;
    }

    return strongest;
}

// Digest (RFC 3230) and x-goog-hash: "name=base64" elements separated by
// commas, names without case. Any element that is not of that shape makes
// the field unreadable.
std::optional<ExpectedDigest> readListedDigest (const std::string& value, DigestAlgorithm (*algorithmNamed) (const std::string&))
{
    std::optional<ExpectedDigest> strongest;
    std::size_t start = 0;

    // The last round sets start to one past the size, which ends the loop even when the value
    // finishes with a comma.
    while (start <= value.size())
    {
        const auto comma = std::min (value.find (',', start), value.size());
        auto element = value.substr (start, comma - start);
        start = comma + 1;

        const auto first = element.find_first_not_of (" \t");

        // Empty elements, as between two commas, are allowed.
        if (first == std::string::npos)
            continue;

        element = element.substr (first, element.find_last_not_of (" \t") - first + 1);
        // The first equals sign splits the element, since base64 padding may bring more of them.
        const auto equals = element.find ('=');

        if (equals == 0 || equals == std::string::npos || equals + 1 == element.size()
            || element.find_first_of (" \t\"") != std::string::npos)
            return std::nullopt;

        const auto algorithm = algorithmNamed (lowerCase (element.substr (0, equals)));

        // An unknown algorithm is skipped, but only after its element has passed the test of shape
        // above.
        if (algorithm == DigestAlgorithm::none)
            continue;

        const auto bytes = decodeBase64 (element.substr (equals + 1));
        const auto digest = bytes ? digestOf (algorithm, *bytes) : std::nullopt;

        // A known algorithm with a bad value fails the whole field, even if a good digest was read
        // before it.
        if (! digest)
            return std::nullopt;

        if (! strongest || digest->algorithm > strongest->algorithm)
            strongest = digest;
    }

    return strongest;
}

// Expects the name already in lower case, as readListedDigest passes it.
DigestAlgorithm instanceDigestAlgorithm (const std::string& name)
{
    return name == "sha-512" ? DigestAlgorithm::sha512
         : name == "sha-256" ? DigestAlgorithm::sha256
         : name == "md5"     ? DigestAlgorithm::md5
                             : DigestAlgorithm::none;
}

DigestAlgorithm googleHashAlgorithm (const std::string& name)
{
    return name == "md5" ? DigestAlgorithm::md5 : name == "crc32c" ? DigestAlgorithm::crc32c : DigestAlgorithm::none;
}

std::optional<ExpectedDigest> readMd5 (const std::string& value)
{
    // The whole value must be one digest. If the field came twice, the joined value holds a comma
    // and cannot be decoded.
    const auto bytes = decodeBase64 (value);
    return bytes ? digestOf (DigestAlgorithm::md5, *bytes) : std::nullopt;
}

// One row for each field understood. isDigestField and strongestDigest both go by this table, so a
// new row reaches both.
struct FieldReader
{
    const char* name;
    // True where the digest is taken to describe the whole file even if the answer brings only
    // part of it. The others would cover just that part and must not be held against the file.
    bool wholeFileInPartialAnswer;
    std::optional<ExpectedDigest> (*read) (const std::string&);
};

// Between digests of the same strength, the first reader's wins.
const FieldReader readers[] = {
    { "repr-digest", true, readStructuredDigest },
    { "content-digest", false, readStructuredDigest },
    { "digest", true, [] (const std::string& value) { return readListedDigest (value, instanceDigestAlgorithm); } },
    { "x-goog-hash", true, [] (const std::string& value) { return readListedDigest (value, googleHashAlgorithm); } },
    { "x-ms-blob-content-md5", true, readMd5 },
    { "content-md5", false, readMd5 },
};
} // namespace

// Sizes are in raw bytes; hexadecimal text takes twice as many characters.
std::size_t digestSize (DigestAlgorithm algorithm)
{
    switch (algorithm)
    {
        case DigestAlgorithm::crc32c: return 4;
        case DigestAlgorithm::md5:    return 16;
        case DigestAlgorithm::sha256: return 32;
        case DigestAlgorithm::sha512: return 64;
        case DigestAlgorithm::none:   break;
    }

    return 0;
}

bool isDigestField (const std::string& lowerCaseName)
{
    // An exact comparison, so the caller has to lower the case first.
    return std::any_of (std::begin (readers), std::end (readers), [&] (const FieldReader& reader) { return lowerCaseName == reader.name; });
}

// Gives a digest with algorithm none when no field can be used. partialAnswer leaves out the
// fields that speak only for the bytes sent.
ExpectedDigest strongestDigest (const DigestFields& fields, bool partialAnswer)
{
    ExpectedDigest strongest;

    for (const auto& reader : readers)
    {
        if (partialAnswer && ! reader.wholeFileInPartialAnswer)
            continue;

        // Field lines of one name make one value, joined in order (RFC 9110, 5.3).
        std::optional<std::string> joined;

        // Two lines "a" and "b" of one field become "a, b". The names in fields must be in lower
        // case to match.
        for (const auto& [name, value] : fields)
            if (name == reader.name)
                joined = joined ? *joined + ", " + value : value;

        if (! joined)
            continue;

        // An unreadable field is passed over, and a weaker or equal digest does not replace the
        // one held.
        if (const auto digest = reader.read (*joined); digest && digest->algorithm > strongest.algorithm)
            strongest = *digest;
    }

    return strongest;
}

// These names are also stored: digestLine writes them into resume records and parseDigest compares
// them exactly, so changing one makes existing records with that digest unreadable.
const char* digestName (DigestAlgorithm algorithm)
{
    switch (algorithm)
    {
        case DigestAlgorithm::crc32c: return "CRC32C";
        case DigestAlgorithm::md5:    return "MD5";
        case DigestAlgorithm::sha256: return "SHA-256";
        case DigestAlgorithm::sha512: return "SHA-512";
        case DigestAlgorithm::none:   break;
    }

    return "none";
}
