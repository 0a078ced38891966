#pragma once

#include "service/headers/ContentDigest.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A digest computed over bytes as they arrive. SHA-256, SHA-512 and MD5 come
// from OpenSSL's libcrypto (platform/CryptoLibrary.h); CRC32C is computed here.
class StreamHash
{
public:
    // Algorithm none, or one libcrypto cannot give, makes a hash that is not
    // usable(): it takes bytes and gives an empty digest.
    explicit StreamHash (DigestAlgorithm algorithm);
    ~StreamHash();

    StreamHash (const StreamHash&) = delete;
    StreamHash& operator= (const StreamHash&) = delete;

    DigestAlgorithm algorithm() const { return kind; }
    bool usable() const { return kind != DigestAlgorithm::none; }

    void update (const char* data, std::size_t size);

    // The digest of everything given, as raw bytes; the hash is spent then.
    std::string finish();

private:
    struct Crypto;

    DigestAlgorithm kind;
    std::unique_ptr<Crypto> crypto;
    std::uint32_t crc = 0xffffffffu;
};

// CRC32C (Castagnoli) of data, continuing from crc (start with ~0, end with ~).
std::uint32_t updateCrc32c (std::uint32_t crc, const char* data, std::size_t size);
