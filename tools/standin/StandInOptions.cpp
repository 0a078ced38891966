/*
 * Reads the command line as name and value pairs, checking each value as it is stored and then the
 * combinations that only the whole line can show. A mistake at either stage stops the parse with a
 * message in error. The server relies on these checks and also calls the two validators at the end
 * itself.
 */
#include "StandInOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <regex>

namespace
{
std::optional<std::uint64_t> parseCount (const std::string& text)
{
    // The digit test comes first because strtoull would skip leading blanks and accept a sign,
    // turning -1 into a huge count.
    if (text.empty() || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;

    // strtoull reports overflow through errno but never clears it, so an old value must not
    // linger; 18446744073709551616 is refused here.
    errno = 0;
    const auto value = std::strtoull (text.c_str(), nullptr, 10);

    if (errno != 0)
        return std::nullopt;

    return value;
}

// error must be empty on entry, since several branches report success by finding it still empty.
bool applyOption (StandInOptions& options, const std::string& name, const std::string& value, std::string& error)
{
    if (name == "--folder")
    {
        options.folder = value;
        return true;
    }

    if (name == "--link-base")
    {
        options.linkBase = value;
        return true;
    }

    if (name == "--tls-cert" || name == "--tls-key")
    {
        (name == "--tls-cert" ? options.tlsCertificate : options.tlsKey) = value;
        return true;
    }

    if (name == "--version")
    {
        options.version = value;

        // The server dereferences versionNumber's result for this text without checking, so a bad
        // version must stop here.
        if (! versionNumber (value))
            error = "--version wants major.minor.patch, each below 100";

        return error.empty();
    }

    if (name == "--digest")
    {
        if (value == "sha-256")
            options.digest = StandInOptions::Digest::sha256;
        else if (value == "none")
            options.digest = StandInOptions::Digest::none;
        else if (value == "wrong")
            options.digest = StandInOptions::Digest::wrong;
        else
            error = "--digest wants sha-256, none or wrong";

        return error.empty();
    }

    if (name == "--installer")
    {
        options.installer = value;

        if (! isPlainFileName (value))
            error = "--installer wants a plain file name";

        return error.empty();
    }

    const auto count = parseCount (value);

    if (! count)
    {
        error = name + " wants a whole number";
        return false;
    }

    // The range tests belong to the conditions, so --port 70000 falls through to the final error
    // and the casts to int see only values that fit.
    if (name == "--port" && *count <= 65535)
        options.port = (int) *count;
    else if (name == "--make-sample")
        options.sampleBytes = *count;
    else if (name == "--rate")
        options.rate = *count;
    else if (name == "--break-after")
        options.breakAfter = *count;
    else if (name == "--stall-after")
        options.stallAfter = *count;
    else if (name == "--installer-status" && *count >= 100 && *count <= 599)
        options.installerStatus = (int) *count;
    else if (name == "--retry-after")
        options.retryAfter = *count;
    else if (name == "--announce-size")
        options.announcedSize = *count;
    else
        error = "unknown option or value out of range: " + name + " " + value;

    return error.empty();
}
} // namespace

std::optional<StandInOptions> parseStandInOptions (int argc, const char* const* argv, std::string& error)
{
    StandInOptions options;

    // argv[0] is the program's name, so pairs start at 1. A repeated option overwrites its earlier
    // value.
    for (int i = 1; i < argc; i += 2)
    {
        if (i + 1 >= argc)
        {
            error = std::string ("missing value after ") + argv[i];
            return std::nullopt;
        }

        if (! applyOption (options, argv[i], argv[i + 1], error))
            return std::nullopt;
    }

    // Port -1 means not given; 0 is a valid request for a free port.
    if (options.port < 0 || options.folder.empty())
    {
        error = "--port and --folder are required";
        return std::nullopt;
    }

    // The server chooses HTTPS by looking at the certificate alone, so a certificate must not
    // arrive without its key.
    if (options.tlsCertificate.empty() != options.tlsKey.empty())
    {
        error = "--tls-cert and --tls-key go together";
        return std::nullopt;
    }

    if (options.retryAfter && ! options.installerStatus)
    {
        error = "--retry-after goes with --installer-status";
        return std::nullopt;
    }

    // Both share one fault position in the server, which could not honour two.
    if (options.breakAfter && options.stallAfter)
    {
        error = "--break-after and --stall-after exclude each other";
        return std::nullopt;
    }

    return options;
}

const char* standInUsage()
{
    return "usage: kestrune-standin --port N --folder DIR [--version 1.2.3] [--installer NAME]\n"
           "                        [--make-sample BYTES] [--rate BYTES_PER_SECOND]\n"
           "                        [--installer-status CODE [--retry-after SECONDS]]\n"
           "                        [--break-after BYTES | --stall-after BYTES] [--tls-cert FILE --tls-key FILE]\n"
           "                        [--link-base URL] [--announce-size BYTES] [--digest sha-256|none|wrong]\n";
}

// At most two digits per part keeps std::stoi in range and the numbers ordered like the versions:
// 1.99.99 gives 19999, below 20000 for 2.0.0.
std::optional<int> versionNumber (const std::string& version)
{
    static const std::regex pattern ("([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{1,2})");
    std::smatch parts;

    if (! std::regex_match (version, parts, pattern))
        return std::nullopt;

    return std::stoi (parts[1]) * 10000 + std::stoi (parts[2]) * 100 + std::stoi (parts[3]);
}

bool isPlainFileName (const std::string& name)
{
    // Refusing a leading dot also rules out "." and "..", which would name folders.
    if (name.empty() || name.front() == '.')
        return false;

    return std::none_of (name.begin(), name.end(), [] (char c)
    {
        // Where char is signed, the bytes of a UTF-8 name are negative and would count as control
        // characters without this cast.
        const auto byte = (unsigned char) c;
        return c == '/' || byte < 0x20 || byte == 0x7f;
    });
}
