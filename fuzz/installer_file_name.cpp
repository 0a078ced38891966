// The installer's file name and target taken from a download link. Whatever
// the link, the target never leads out of the folder, and an accepted name is
// not empty, not hidden, holds no "/" or control character, and its target
// lies directly inside the folder.
#include "service/download/InstallerFileName.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string link (reinterpret_cast<const char*> (data), size);
    const auto name = installerFileName (link);
    const juce::File folder ("/home/user/Downloads");
    const auto target = installerTargetFile (folder, link);

    if (! isSafeInstallerFileName (name))
    {
        if (target != folder && target.getParentDirectory() != folder)
            std::abort();

        return 0;
    }

    if (name.empty() || name.front() == '.' || name.find ('/') != std::string::npos)
        std::abort();

    for (const auto c : name)
        if ((unsigned char) c < 0x20 || c == 0x7f)
            std::abort();

    if (target.getParentDirectory() != folder || target.getFileName().toStdString() != name)
        std::abort();

    return 0;
}
