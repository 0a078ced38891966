#include "service/download/InstallerFileName.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

namespace
{
int hexValue (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XY" becomes the byte XY; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded (const std::string& text)
{
    std::string bytes;
    bytes.reserve (text.size());

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            const auto high = hexValue (text[i + 1]);
            const auto low = hexValue (text[i + 2]);

            if (high >= 0 && low >= 0)
            {
                bytes += (char) (high * 16 + low);
                i += 2;
                continue;
            }
        }

        bytes += text[i];
    }

    return bytes;
}

struct CodePointRange
{
    char32_t first;
    char32_t last;
};

// Control characters (Cc), line and paragraph separators, and every format
// character (Cf) of Unicode 15.
constexpr CodePointRange refusedCodePoints[] = {
    { 0x0000, 0x001F }, { 0x007F, 0x009F }, { 0x00AD, 0x00AD }, { 0x0600, 0x0605 },
    { 0x061C, 0x061C }, { 0x06DD, 0x06DD }, { 0x070F, 0x070F }, { 0x0890, 0x0891 },
    { 0x08E2, 0x08E2 }, { 0x180E, 0x180E }, { 0x200B, 0x200F }, { 0x2028, 0x202E },
    { 0x2060, 0x2064 }, { 0x2066, 0x206F }, { 0xFEFF, 0xFEFF }, { 0xFFF9, 0xFFFB },
    { 0x110BD, 0x110BD }, { 0x110CD, 0x110CD }, { 0x13430, 0x1343F }, { 0x1BCA0, 0x1BCA3 },
    { 0x1D173, 0x1D17A }, { 0xE0001, 0xE0001 }, { 0xE0020, 0xE007F },
};

bool isRefused (char32_t c)
{
    return c == U'/' || std::any_of (std::begin (refusedCodePoints), std::end (refusedCodePoints),
                                     [c] (const CodePointRange& r) { return c >= r.first && c <= r.last; });
}
} // namespace

std::string installerFileName (const std::string& downloadLink)
{
    const auto path = downloadLink.substr (0, downloadLink.find_first_of ("?#"));
    const auto lastSlash = path.rfind ('/');

    return percentDecoded (lastSlash == std::string::npos ? path : path.substr (lastSlash + 1));
}

juce::File installerTargetFile (const juce::File& destinationFolder, const std::string& downloadLink)
{
    const auto name = installerFileName (downloadLink);

    // A decoded "/" (or a NUL, which ends the text early) could lead the
    // path out of the folder; such a name designates the folder itself, as
    // an empty one does, and nothing is written there.
    if (name.find_first_of (std::string ("/\0", 2)) != std::string::npos)
        return destinationFolder;

    // The framework expects valid UTF-8; a name that is not is refused before
    // use, but its target must still be a path.
    const auto text = utf8::is_valid (name.begin(), name.end()) ? name : utf8::replace_invalid (name);

    // Joined as text: getChildFile would read a name such as "~user" or ".." as a path.
    const auto folderPath = juce::File::addTrailingSeparator (destinationFolder.getFullPathName());
    return juce::File (folderPath + juce::String::fromUTF8 (text.data(), (int) text.size()));
}

bool isSafeInstallerFileName (const std::string& name)
{
    if (name.empty() || name.front() == '.' || ! utf8::is_valid (name.begin(), name.end()))
        return false;

    for (auto it = name.begin(); it != name.end();)
        if (isRefused ((char32_t) utf8::next (it, name.end())))
            return false;

    return true;
}
