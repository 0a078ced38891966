#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The digests a download can check, weakest first: the order of strength.
enum class DigestAlgorithm
{
    none,
    crc32c,
    md5,
    sha256,
    sha512
};

// The length of a digest of algorithm in bytes (0 for none).
std::size_t digestSize (DigestAlgorithm algorithm);

// What a server vouches for: the digest of the whole file, as raw bytes
// (CRC32C as four bytes, most significant first).
struct ExpectedDigest
{
    DigestAlgorithm algorithm = DigestAlgorithm::none;
    std::string value;

    bool operator== (const ExpectedDigest& other) const { return algorithm == other.algorithm && value == other.value; }
};

// A head's fields that may carry a digest, as (lower-case name, value), in the
// order they came; a name may come more than once.
using DigestFields = std::vector<std::pair<std::string, std::string>>;

// Whether a field of this lower-case name is one strongestDigest reads.
bool isDigestField (const std::string& lowerCaseName);

// The request field that asks for a digest of the whole file.
extern const char* const wantReprDigestField;

// The strongest digest of the whole file among the fields: Repr-Digest and
// Content-Digest (RFC 9530), Digest (RFC 3230), x-goog-hash, x-ms-blob-content-md5
// and Content-MD5. In a partial answer (206) Content-Digest and Content-MD5
// cover that part alone and are passed over. Nothing (algorithm none) when
// no field holds a readable digest of an algorithm known here.
ExpectedDigest strongestDigest (const DigestFields& fields, bool partialAnswer);

// The digest's name as the Finished page and messages show it ("SHA-256").
const char* digestName (DigestAlgorithm algorithm);
