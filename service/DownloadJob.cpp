#include "service/DownloadJob.h"

#include "errors/Errors.h"
#include "service/WebTransfer.h"

#include <fmt/format.h>


#include <malloc.h>
#include <sys/stat.h>

namespace
{
constexpr std::int64_t sizeLimit = 1073741823;
constexpr int chunkSize = 131072;
constexpr int retryLimit = 3;
constexpr int pauseSteps = 10;
constexpr int pauseStepMs = 100;
constexpr int heapBlockLimit = 8 * 1024 * 1024;
constexpr int heapTrimThreshold = 32 * 1024 * 1024;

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
        const auto byte = (unsigned char) c;

        if (byte < 0x20 || byte == 0x7f)
            shown += fmt::format ("\\x{:02x}", byte);
        else
            shown += c;
    }

    return shown;
}

// Opens the target for writing without a buffer of its own, so that every
// chunk reaches the system in one write, and cuts any old content.
std::unique_ptr<juce::FileOutputStream> openTruncated (const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    if (folder.createDirectory().failed())
        throw IOError (fmt::format ("failed to create directory `{}`", pathOf (folder)));

    auto output = std::make_unique<juce::FileOutputStream> (target, 0);

    if (output->failedToOpen())
        throw IOError (fmt::format ("failed to open file `{}`, reason is: `{}`",
                                    pathOf (target),
                                    output->getStatus().getErrorMessage().toStdString()));

    if (! output->setPosition (0))
        throw IOError (fmt::format ("failed to seeek file `{}`", pathOf (target)));

    if (output->truncate().failed())
        throw IOError (fmt::format ("failed to truncate file `{}`", pathOf (target)));

    return output;
}

// One attempt from byte 0. fileOpened is set once the target has been opened
// (and so emptied).
void downloadAttempt (const AsyncControlBlock& control,
                      const ProgressFunction& progress,
                      const juce::URL& address,
                      const juce::File& target,
                      bool& fileOpened)
{
    WebTransfer transfer (control, address);
    auto& stream = transfer.stream();

    const auto announced = stream.getTotalLength();

    if (announced > sizeLimit)
        throw ServerError ("file is too large");

    auto output = openTruncated (target);
    fileOpened = true;

    juce::HeapBlock<char> buffer (chunkSize, true);
    const auto total = announced >= 0 ? (double) announced : -1.0;
    progress (0.0, total, {});

    std::int64_t count = 0;

    while (! stream.isExhausted())
    {
        control.throwIfCancelled();

        const auto bytesRead = stream.read (buffer, chunkSize);

        if (bytesRead > 0)
        {
            if (! output->write (buffer, (size_t) bytesRead) || ! output->getStatus().wasOk())
                throw IOError (fmt::format ("failed to write to file `{}`", pathOf (target)));

            count += bytesRead;
        }

        progress ((double) count, total, {});

        if (count > sizeLimit)
            throw ServerError ("file is too large");
    }

    transfer.requireComplete (count);
}

void pauseBeforeRetry (const AsyncControlBlock& control)
{
    for (int step = 0; step < pauseSteps; ++step)
    {
        juce::Thread::sleep (pauseStepMs);
        control.throwIfCancelled();
    }
}

// The installer's own permission bits are what the umask made them; the user
// also gets to run it.
void makeExecutableForUser (const juce::File& target)
{
    const auto path = pathOf (target);
    struct stat info {};

    if (::stat (path.c_str(), &info) != 0 || ::chmod (path.c_str(), info.st_mode | S_IXUSR) != 0)
        throw IOError (fmt::format ("failed to make file `{}` executable", path));
}

// JUCE's curl stream gathers what curl hands over in one block of up to a few
// MiB, grown piece by piece and shrunk by every read. With glibc's defaults such
// a block lives in its own mapping, or at the top of a heap that is trimmed
// back, so each cycle maps fresh pages and unmaps them again: that cost three
// quarters of the download rate. Blocks of this size now stay in the heap, and
// the heap keeps its pages.
void keepLargeBlocksInHeap()
{
    [[maybe_unused]] static const bool tuned = []
    {
        ::mallopt (M_MMAP_THRESHOLD, heapBlockLimit);
        ::mallopt (M_TRIM_THRESHOLD, heapTrimThreshold);
        return true;
    }();
}

void downloadWithRetries (const AsyncControlBlock& control,
                          const ProgressFunction& progress,
                          const juce::URL& address,
                          const juce::File& target,
                          bool& fileOpened)
{
    for (int attempt = 0;; ++attempt)
    {
        try
        {
            downloadAttempt (control, progress, address, target, fileOpened);
            return;
        }
        catch (const ClientError&)
        {
            if (attempt == retryLimit)
                throw;
        }

        progress ((double) (attempt + 1), (double) retryLimit, "retry");
        pauseBeforeRetry (control);
    }
}
} // namespace

DownloadedInstaller downloadInstaller (const AsyncControlBlock& control,
                                       const ProgressFunction& progress,
                                       const std::string& targetPath,
                                       const std::string& downloadLink,
                                       std::int64_t)
{
    const juce::File target (fromUtf8 (targetPath));
    const auto name = installerFileName (downloadLink);

    if (! isSafeInstallerFileName (name))
        throw IOError (fmt::format ("refused to write the installer to `{}`: unsafe file name `{}`",
                                    printableName (pathOf (target)), printableName (name)));

    const juce::URL address (fromUtf8 (downloadLink));
    bool fileOpened = false;
    keepLargeBlocksInHeap();

    try
    {
        downloadWithRetries (control, progress, address, target, fileOpened);
    }
    catch (...)
    {
        // A cancelled or failed download leaves a piece of the installer under
        // its final name, where it could pass for complete. A file no attempt
        // opened is an earlier one and stays.
        if (fileOpened)
            target.deleteFile();

        throw;
    }

    makeExecutableForUser (target);
    return {};
}
