#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The stand-in's command line:
//   kestrune-standin --port N --folder DIR [--version 1.2.3] [--installer NAME]
//                    [--make-sample BYTES] [--rate BYTES_PER_SECOND]
//                    [--installer-status CODE [--retry-after SECONDS]]
//                    [--break-after BYTES | --stall-after BYTES]
//                    [--tls-cert FILE --tls-key FILE] [--link-base URL] [--announce-size BYTES]
//                    [--digest sha-256|none|wrong]
struct StandInOptions
{
    // What a file answer vouches with in Repr-Digest.
    enum class Digest { sha256, none, wrong };

    int port = -1;                      // 0 picks a free port
    std::string folder;
    std::string version = "1.0.0";
    std::string installer = "kestrune-editor-installer.run";
    std::optional<std::uint64_t> sampleBytes;
    std::uint64_t rate = 0;             // bytes per second, 0 = unlimited
    std::optional<int> installerStatus;
    std::optional<std::uint64_t> retryAfter;   // seconds, sent with every answer of installerStatus
    std::optional<std::uint64_t> breakAfter;   // the first file answer closes after this many bytes
    std::optional<std::uint64_t> stallAfter;   // the first file answer goes silent after this many bytes
    std::string tlsCertificate;                // both set: HTTPS instead of HTTP
    std::string tlsKey;
    std::string linkBase;                      // where the link points instead of this stand-in
    std::optional<std::uint64_t> announcedSize;  // the link reply's size instead of the installer's
    Digest digest = Digest::sha256;            // wrong: the SHA-256 of the file with one bit changed
};

// Parses argv; on a mistake returns nothing and sets error to what is wrong.
std::optional<StandInOptions> parseStandInOptions (int argc, const char* const* argv, std::string& error);

const char* standInUsage();

// 1.2.3 -> 10203; nothing when the text is not major.minor.patch with parts below 100.
std::optional<int> versionNumber (const std::string& version);

// A plain file name: not empty, not hidden, no '/', no control characters.
bool isPlainFileName (const std::string& name);
