#pragma once

#include <string>

// The update service's two replies, written the way the service writes them:
// the stand-in serves them, and the tests' service double answers with the
// same bytes, so both fakes speak one format.
namespace service_replies
{
// text as a JSON string, quotes and backslashes escaped.
inline std::string jsonString (const std::string& text)
{
    std::string quoted = "\"";

    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            quoted += '\\';

        quoted += c;
    }

    return quoted + "\"";
}

inline std::string versionReply (long long latestVersionNumber, const std::string& latestVersionString,
                                 long long minEditorVersion)
{
    return "{\"latestVersionNumber\": " + std::to_string (latestVersionNumber)
         + ", \"latestVersionString\": " + jsonString (latestVersionString)
         + ", \"minEditorVersion\": " + std::to_string (minEditorVersion) + "}";
}

inline std::string linkReply (const std::string& downloadLink, long long totalSize)
{
    return "{\"downloadLinks\": [" + jsonString (downloadLink) + "], \"totalSize\": " + std::to_string (totalSize) + "}";
}
} // namespace service_replies
