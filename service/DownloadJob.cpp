/*
 * Fetches an installer over HTTP into a part file and puts it at its final name once it is
 * complete. downloadInstaller() checks the name, scheme and target, then downloadWithRetries()
 * repeats Download::attempt() while it ends in a ClientError and the limits allow. In an attempt
 * begin() must see the response head before append() gets data, as it opens the part file and
 * decides between going on and starting over. The piece, its length and its validator outlive an
 * attempt, so that the next can ask for the rest.
 */
#include "service/DownloadJob.h"

#include "errors/Errors.h"
#include "service/PartFile.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
constexpr int retryLimit = 3;
// Attempts that add bytes do not use up a retry; this bounds them all the same.
constexpr int attemptLimit = 20;
// Ten steps of 100 ms: one second between attempts, with a cancellation noticed after each step.
constexpr int pauseSteps = 10;
constexpr int pauseStepMs = 100;
// Progress goes to the message thread at most this often; what was held back
// goes out once the interval has passed, even when no more data comes.
constexpr auto reportInterval = std::chrono::milliseconds (20);

using Clock = std::chrono::steady_clock;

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
        // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control
        // characters.
        const auto byte = (unsigned char) c;

        if (byte < 0x20 || byte == 0x7f)
            shown += fmt::format ("\\x{:02x}", byte);
        else
            shown += c;
    }

    return shown;
}

struct ContentRange
{
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t total = -1;
};

// "bytes FIRST-LAST/TOTAL"; nothing for any other form.
std::optional<ContentRange> parseContentRange (const std::string& text)
{
    ContentRange range;
    long long first = 0, last = 0, total = 0;
    int consumed = 0;

    if (std::sscanf (text.c_str(), "bytes %lld-%lld/%lld%n", &first, &last, &total, &consumed) != 3
        || consumed != (int) text.size() || first < 0 || last < first || total <= last)
        return std::nullopt;

    range.first = first;
    range.last = last;
    range.total = total;
    return range;
}

// One download: the piece written so far and what is known of the whole,
// kept across attempts so that a later one can ask for the rest.
class Download
{
public:
    Download (const AsyncControlBlock& controlToUse,
              const ProgressFunction& progressToUse,
              const juce::File& targetFile,
              std::string link,
              std::int64_t announced,
              const DownloadSettings& settingsToUse)
        : control (controlToUse),
          progress (progressToUse),
          target (targetFile),
          downloadLink (std::move (link)),
          announcedSize (announced),
          settings (settingsToUse)
    {
    }

    std::int64_t bytesWritten() const { return written; }

    void attempt()
    {
        const auto resuming = part != nullptr && written > 0 && ! validator.empty();
        std::vector<std::string> headers;

        // With 500 bytes written this asks for bytes=500-, the first byte still lacking; If-Range
        // has the server send the whole file with status 200 when the validator no longer matches.
        if (resuming)
            headers = { fmt::format ("Range: bytes={}-", written), "If-Range: " + validator };

        // curl's own failures after the answer began are told with the count;
        // the job's own are told as they are.
        bool answered = false;
        ownFailure = false;
        HttpTransfer transfer (control, downloadLink, headers, settings.transfer);

        try
        {
            transfer.perform ([&] (const ResponseHead& head) { begin (head, resuming); answered = true; },
                              [&] (const char* data, std::size_t size) { append (data, size); },
                              [&] { if (answered) report (false); });
        }
        catch (const ClientError& e)
        {
            if (! answered || ownFailure)
                throw;

            report (true);
            throw ClientError (total >= 0 ? fmt::format ("transfer broke off after {} of {} bytes: {}", written, total, e.what())
                                          : fmt::format ("transfer broke off after {} bytes: {}", written, e.what()));
        }

        report (true);
        // A transfer that ends without an error can still be short; the ClientError thrown then
        // leads to another attempt.
        requireComplete();
    }

    DownloadedInstaller finish()
    {
        // Should this throw, part is still set and discard() can remove the piece; after the reset
        // there is nothing left to remove.
        const auto executable = part->putInPlace (pathOf (target));
        part.reset();
        return { pathOf (target), executable };
    }

    // Removes the piece after a failure; throws IOError naming it when it stays.
    void discard (const std::exception& failure)
    {
        if (part == nullptr || part->remove())
            return;

        throw IOError (fmt::format ("{}; the partial download stayed at `{}`", failure.what(), part->path()));
    }

private:
    const AsyncControlBlock& control;
    const ProgressFunction& progress;
    const juce::File target;
    const std::string downloadLink;
    const std::int64_t announcedSize;
    const DownloadSettings settings;

    std::unique_ptr<PartFile> part;
    std::int64_t written = 0;
    std::int64_t total = -1;
    // The ETag, else Last-Modified, of the answer the piece came from; empty means that the piece
    // cannot be resumed.
    std::string validator;
    bool ownFailure = false;
    Clock::time_point lastReport;
    // No real pair equals this one, as written is never negative, so the first report is not taken
    // for a repeat.
    std::pair<std::int64_t, std::int64_t> lastReported { -1, -2 };

    void begin (const ResponseHead& head, bool resuming)
    {
        if (resuming && head.status == 206 && continuesThePiece (head.contentRange))
        {
            report (true);
            return;
        }

        // Anything but the rest of the piece starts over cleanly.
        if (written > 0)
            startOver();

        // A 206 that does not fit the piece ends here like an error status. The piece has been
        // emptied by now, so the next attempt asks for the whole file.
        if (head.status != 200)
            throwHttpStatusError ((std::int32_t) head.status);

        validator = ! head.etag.empty() ? head.etag : head.lastModified;
        total = head.contentLength;

        if (total > settings.sizeLimit)
            throw ServerError ("file is too large");

        openPart();
        report (true);
    }

    bool continuesThePiece (const std::string& contentRange)
    {
        const auto range = parseContentRange (contentRange);

        // With 500 of 2000 bytes written, only 500-1999/2000 goes on: another start would leave a
        // gap or an overlap, an earlier end a short file, and another total means a different
        // file.
        if (! range || range->first != written || range->last != range->total - 1 || (total >= 0 && range->total != total))
            return false;

        if (range->total > settings.sizeLimit)
            throw ServerError ("file is too large");

        total = range->total;
        return true;
    }

    void startOver()
    {
        // part is not null here: written is above 0 only after append() has put data into it.
        part->empty();
        written = 0;
        total = -1;
        validator.clear();
    }

    void openPart()
    {
        const auto folder = target.getParentDirectory();

        if (folder.createDirectory().failed())
            throw IOError (fmt::format ("failed to create directory `{}`", pathOf (folder)));

        // The server's length goes before the announced one. When neither gives a size above 0, or
        // the free space comes back negative, the check is skipped.
        const auto needed = total >= 0 ? total : announcedSize;
        const auto available = freeBytesIn (pathOf (folder));

        if (needed > 0 && available >= 0 && available < needed)
            throw IOError (fmt::format ("not enough free space in `{}`: {} bytes needed, {} bytes free",
                                        pathOf (folder), needed, available));

        if (part == nullptr)
            part = std::make_unique<PartFile> (pathOf (folder), target.getFileName().toStdString());
    }

    void append (const char* data, std::size_t size)
    {
        part->write (data, size);
        written += (std::int64_t) size;

        // Checked as the data comes too, since the head may have given no length.
        if (written > settings.sizeLimit)
            throw ServerError ("file is too large");

        // Too much can never become the installer: the next attempt starts over.
        if (announcedSize > 0 && written > announcedSize)
        {
            validator.clear();
            ownFailure = true;
            throw ClientError (fmt::format ("the server sent more than the announced {} bytes", announcedSize));
        }

        report (false);
    }

    void requireComplete()
    {
        // Each size is checked only where it is known: 900 bytes against a total of 1000 fail
        // here, while without a total only the announced size can show that the file is short.
        if (total >= 0 && written != total)
            throw ClientError (fmt::format ("transfer broke off after {} of {} bytes", written, total));

        if (announcedSize > 0 && written != announcedSize)
            throw ClientError (fmt::format ("transfer ended after {} of the announced {} bytes", written, announcedSize));
    }

    void report (bool always)
    {
        const auto now = Clock::now();

        // always lifts only the interval; a repeat of the last reported pair is dropped even then.
        if ((! always && now - lastReport < reportInterval) || (written == lastReported.first && total == lastReported.second))
            return;

        lastReport = now;
        lastReported = { written, total };
        progress ((double) written, (double) total, {});
    }
};

void pauseBeforeRetry (const AsyncControlBlock& control)
{
    for (int step = 0; step < pauseSteps; ++step)
    {
        juce::Thread::sleep (pauseStepMs);
        control.throwIfCancelled();
    }
}

void downloadWithRetries (const AsyncControlBlock& control, const RetryFunction& onRetry, Download& download,
                          const DownloadSettings& settings)
{
    int retries = 0;

    for (int attempt = 1;; ++attempt)
    {
        const auto before = download.bytesWritten();

        try
        {
            download.attempt();
            return;
        }
        catch (const ClientError&)
        {
            // From 500 bytes, an attempt that ends at 800 has progressed; one that started over
            // and ended at 300 has not, and uses up a retry.
            const auto progressed = download.bytesWritten() > before;

            // Without a network the attempt counts for nothing; the next one
            // starts as soon as the network is back.
            if (settings.network != nullptr && ! settings.network->isAvailable())
            {
                onRetry ({ retries, retryLimit, settings.offlinePause, true });
                settings.network->waitUntilAvailable (control, settings.offlinePause);
                // Undoes the loop's ++attempt, so that time offline brings attemptLimit no nearer;
                // continue also skips the pause below.
                --attempt;
                continue;
            }

            // Gives up at the 20th attempt, or at the fourth without progress: the first three
            // raise retries to 3, and the next finds it at retryLimit. Progress in between does
            // not set the count back.
            if (attempt == attemptLimit || (! progressed && retries == retryLimit))
                throw;

            if (! progressed)
                onRetry ({ ++retries, retryLimit, std::chrono::milliseconds (pauseSteps * pauseStepMs) });
        }

        pauseBeforeRetry (control);
    }
}

// A directory at the installer's name can never be replaced by a file.
void requireReplaceable (const juce::File& target)
{
    struct stat info {};
    const auto path = pathOf (target);

    // lstat does not follow links, so a link that points to a directory is not refused here.
    if (::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
        throw IOError (fmt::format ("failed to open file `{}`, reason is: `Is a directory`", path));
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

    if (! isSafeInstallerFileName (name))
        throw IOError (fmt::format ("refused to write the installer to `{}`: unsafe file name `{}`",
                                    printableName (pathOf (target)), printableName (name)));

    if (! isAllowedTransferScheme (downloadLink))
        throw ServerError (fmt::format ("refused the address `{}`: only https and http are allowed", downloadLink));

    requireReplaceable (target);
    Download download (control, progress, target, downloadLink, announcedSize, settings);

    try
    {
        downloadWithRetries (control, onRetry, download, settings);
        return download.finish();
    }
    catch (const std::exception& failure)
    {
        // Throws an IOError of its own when the piece cannot be removed; that one then replaces
        // the first failure but carries its text.
        download.discard (failure);
        throw;
    }
}
