/*
 * Finds the address through two environment variables and a check for the socket on disk. Only the
 * path built here is percent-escaped; a value taken from the environment is an address already and
 * passes through unchanged.
 */
#include "platform/SessionBusAddress.h"

#include <cstdlib>

#include <sys/stat.h>

std::string sessionBusAddress()
{
    if (const auto* fromEnvironment = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); fromEnvironment != nullptr)
        return fromEnvironment;

    if (const auto* runtimeDir = std::getenv ("XDG_RUNTIME_DIR"); runtimeDir != nullptr && *runtimeDir != '\0')
    {
        const std::string socketPath = std::string (runtimeDir) + "/bus";
        struct stat info {};

        if (::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
            return "unix:path=" + escapedBusAddressValue (socketPath);
    }

    return {};
}

std::string escapedBusAddressValue (const std::string& text)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string escaped;

    for (const auto c : text)
    {
        // Unsigned, so that a byte such as 0xC3 gives the indexes 12 and 3 and becomes %C3; as a
        // negative char it would index outside hexDigits.
        const auto byte = static_cast<unsigned char> (c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
                           || byte == '-' || byte == '_' || byte == '/' || byte == '.' || byte == '\\';

        if (plain)
        {
            escaped += c;
        }
        else
        {
            escaped += '%';
            escaped += hexDigits[byte >> 4];
            escaped += hexDigits[byte & 15];
        }
    }

    return escaped;
}
