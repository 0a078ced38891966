/*
 * Computes a digest piece by piece, with libcrypto for MD5 and the SHA-2 kinds and with tables for
 * CRC32C. The constructor settles which way is used: a set crypto means libcrypto, otherwise kind
 * tells CRC32C from a hash that ignores its input. update feeds the chosen state and finish turns
 * it into raw bytes.
 */
#include "service/download/StreamHash.h"

#include "platform/CryptoLibrary.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>

namespace
{
// Slicing by eight: one step of eight table look-ups for every eight bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const CrcTables& crcTables()
{
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    static const auto tables = []
    {
        CrcTables made {};

        for (std::uint32_t byte = 0; byte < 256; ++byte)
        {
            auto crc = byte;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0x82f63b78u : 0u);

            made[0][byte] = crc;
        }

        for (std::size_t table = 1; table < 8; ++table)
            for (std::size_t byte = 0; byte < 256; ++byte)
                made[table][byte] = (made[table - 1][byte] >> 8) ^ made[0][made[table - 1][byte] & 0xff];

        return made;
    }();

    return tables;
}
} // namespace

std::uint32_t updateCrc32c (std::uint32_t crc, const char* data, std::size_t size)
{
    const auto& t = crcTables();
    auto bytes = reinterpret_cast<const unsigned char*> (data);

    // With 19 bytes this runs twice and leaves three for the loop below.
    for (; size >= 8; size -= 8, bytes += 8)
    {
        std::uint32_t low = 0, high = 0;
        std::memcpy (&low, bytes, 4);
        std::memcpy (&high, bytes + 4, 4);
        // The running value meets the first four bytes only. Taking the first byte from the low
        // end relies on little-endian loading.
        low ^= crc;
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24]
            ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }

    for (; size > 0; --size, ++bytes)
        crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xff];

    return crc;
}

struct StreamHash::Crypto
{
    EVP_MD_CTX* context;

    ~Crypto() { EVP_MD_CTX_free (context); }
};

StreamHash::StreamHash (DigestAlgorithm algorithm) : kind (algorithm)
{
    if (kind == DigestAlgorithm::none || kind == DigestAlgorithm::crc32c)
        return;

    // The library must be open before the first EVP call.
    EVP_MD_CTX* context = cryptoLibrary().open() ? EVP_MD_CTX_new() : nullptr;

    if (context != nullptr)
    {
        // Owned before it is initialised, so the reset below frees the context if that fails.
        crypto.reset (new Crypto { context });
        const auto* method = kind == DigestAlgorithm::sha512 ? EVP_sha512()
                           : kind == DigestAlgorithm::sha256 ? EVP_sha256()
                                                             : EVP_md5();

        if (method != nullptr && EVP_DigestInit_ex (context, method, nullptr) == 1)
            return;
    }

    crypto.reset();
    kind = DigestAlgorithm::none;
}

// Defined here because the header only declares Crypto, and unique_ptr needs the full type to
// delete it.
StreamHash::~StreamHash() = default;

void StreamHash::update (const char* data, std::size_t size)
{
    if (crypto != nullptr)
        EVP_DigestUpdate (crypto->context, data, size);
    else if (kind == DigestAlgorithm::crc32c)
        crc = updateCrc32c (crc, data, size);
}

std::string StreamHash::finish()
{
    if (kind == DigestAlgorithm::crc32c)
    {
        const auto value = ~crc;
        // Most significant byte first: 0xe3069283 becomes e3 06 92 83. With no input the result is
        // four zero bytes.
        return { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
    }

    if (crypto == nullptr)
        return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;

    if (EVP_DigestFinal_ex (crypto->context, digest, &size) != 1)
        return {};

    return std::string (reinterpret_cast<const char*> (digest), size);
}
