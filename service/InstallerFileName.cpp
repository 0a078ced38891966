/*
 * Derives a local file name and path from a download link by cutting text, without decoding
 * anything; the name check is a separate step that the path function does not apply.
 */
#include "service/InstallerFileName.h"

#include <algorithm>

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

std::string installerFileName (const std::string& downloadLink)
{
    const auto withoutQuery = downloadLink.substr (0, downloadLink.find ('?'));
    const auto lastSlash = withoutQuery.rfind ('/');

    return lastSlash == std::string::npos ? withoutQuery : withoutQuery.substr (lastSlash + 1);
}

juce::File installerTargetFile (const juce::File& destinationFolder, const std::string& downloadLink)
{
    // Joined as text: getChildFile would read a name such as "~user" or ".." as a path.
    const auto folderPath = juce::File::addTrailingSeparator (destinationFolder.getFullPathName());
    return juce::File (folderPath + fromUtf8 (installerFileName (downloadLink)));
}

bool isSafeInstallerFileName (const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return false;

    return std::none_of (name.begin(), name.end(), [] (char c)
    {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and pass for control
        // characters.
        const auto byte = (unsigned char) c;
        return byte < 0x20 || byte == 0x7f;
    });
}
