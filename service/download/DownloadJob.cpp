/*
 * Checks a download link, then drives one download to its end. The file name taken from the link,
 * the link's scheme and what stands at the target are tested in that order, and each test throws
 * before the Download object exists. The retry loop and the final step then work on that one
 * object. An exception from either decides there whether the piece is kept or discarded, and still
 * reaches the caller.
 */
#include "service/download/DownloadJob.h"

#include "errors/Failure.h"
#include "service/download/Download.h"
#include "service/download/InstallerFileName.h"
#include "service/download/RetryLoop.h"

#include <fmt/format.h>

#include <string>

#include <sys/stat.h>

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Control characters are shown as \xNN so that a message stays one line.
std::string printableName (const std::string& text)
{
    std::string shown;

    for (const auto c : text)
    {
        // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative,
        // pass as below 0x20 and be escaped.
        const auto byte = (unsigned char) c;

        if (byte < 0x20 || byte == 0x7f)
            shown += fmt::format ("\\x{:02x}", byte);
        else
            shown += c;
    }

    return shown;
}

// A directory at the installer's name can never be replaced by a file.
void requireReplaceable (const juce::File& target)
{
    struct stat info {};
    const auto path = pathOf (target);

    // lstat looks at the name itself, so a link to a directory is not refused here. A name where
    // nothing stands passes too.
    if (::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
        throw fileError (FailureKind::fileProblem, pathOf (target.getParentDirectory()),
                         fmt::format ("failed to open file `{}`, reason is: `Is a directory`", path));
}
} // namespace

DownloadedInstaller downloadInstaller (const AsyncControlBlock& control,
                                       const ProgressFunction& progress,
                                       const RetryFunction& onRetry,
                                       const std::string& folderPath,
                                       const std::string& downloadLink,
                                       std::int64_t announcedSize,
                                       const DownloadSettings& settings)
{
    const auto target = installerTargetFile (juce::File (fromUtf8 (folderPath)), downloadLink);
    const auto name = installerFileName (downloadLink);

    // The decoded name is tested, not target: "a%2Fb" becomes "a/b", for which target is the
    // folder itself.
    if (! isSafeInstallerFileName (name))
        throw IOError (fmt::format ("refused to write the installer to `{}`: unsafe file name `{}`",
                                    printableName (pathOf (target)), printableName (name)),
                       { FailureKind::unusableAnswer });

    if (! isAllowedTransferScheme (downloadLink))
        throw ServerError (fmt::format ("refused the address `{}`: only https and http are allowed", downloadLink));

    requireReplaceable (target);
    Download download (control, progress, target, downloadLink, announcedSize, settings);

    try
    {
        downloadWithRetries (control, onRetry, download);
        return download.finish();
    }
    catch (const std::exception& error)
    {
        const auto failure = failureOf (error);

        if (! download.keepForLater (failure.facts))
            download.discard (failure);

        // Rethrows the original exception with its own type, not the failure derived from it.
        throw;
    }
}
