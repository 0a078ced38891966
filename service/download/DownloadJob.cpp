#include "service/download/DownloadJob.h"

#include "errors/Errors.h"
#include "service/transport/ConnectionCache.h"
#include "service/headers/ContentRange.h"
#include "service/download/PartFile.h"
#include "service/download/ResumeRecord.h"
#include "service/retry/RetryPolicy.h"
#include "service/retry/Retrying.h"
#include "service/download/BackgroundHash.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int retryLimit = 3;
// Progress goes to the message thread at most this often; what was held back
// goes out once the interval has passed, even when no more data comes.
constexpr auto reportInterval = std::chrono::milliseconds (20);
// An error answer this small is read to its end, so that the connection stays
// open for the next attempt; a larger or unmeasured one is cut off at its head.
constexpr std::int64_t readableErrorBody = 16384;

// What a server answers for a link it no longer honours: a signed link past
// its time (401, 403) or one taken down (410). It says nothing of the file.
bool refusesTheLink (long status)
{
    return status == 401 || status == 403 || status == 410;
}

using Clock = std::chrono::steady_clock;

// After a change of the network, a transfer that has had no byte for this
// long is taken to be on a route that is gone: far sooner than the stall
// limit, and far longer than a working link's pause between two reads.
constexpr auto quietAfterNetworkChange = std::chrono::seconds (1);
// Between the free attempts of a computer that has just woken.
constexpr auto wakingPause = std::chrono::milliseconds (500);

// An attempt that stopped before its end without anything having failed:
// the computer is going to sleep, or the network changed under a transfer
// that went quiet. The next attempt asks for the rest; no retry is used.
struct AttemptGaveWay
{
};

// Tells the gate (if any) that a transfer runs, for the life of the object.
class RunningTransfer
{
public:
    explicit RunningTransfer (const NetworkGate* gateToTell) : gate (gateToTell)
    {
        if (gate != nullptr)
            gate->transferStarted();
    }

    ~RunningTransfer()
    {
        if (gate != nullptr)
            gate->transferEnded();
    }

    RunningTransfer (const RunningTransfer&) = delete;
    RunningTransfer& operator= (const RunningTransfer&) = delete;

private:
    const NetworkGate* const gate;
};

// The download ended early, or what arrived does not match what was announced.
FailureFacts cutShort()
{
    return { FailureKind::cutShort };
}

// No answer, a transfer cut short, a trickle or a busy server; never an answer
// that shows the piece cannot belong to the file (a size that cannot be).
bool mayBeMendedByTheNetwork (const std::exception& failure)
{
    const auto* network = dynamic_cast<const NetworkError*> (&failure);

    if (network == nullptr || (dynamic_cast<const ServerError*> (&failure) != nullptr && dynamic_cast<const HttpError*> (&failure) == nullptr))
        return false;

    const auto kind = network->kind();
    return kind == FailureKind::cannotReach || kind == FailureKind::cutShort || kind == FailureKind::proxy
        || kind == FailureKind::serverBusy;
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

std::string hexadecimal (const std::string& bytes)
{
    std::string text;

    for (const auto byte : bytes)
        text += fmt::format ("{:02x}", (unsigned char) byte);

    return text;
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

// One download: the piece written so far and what is known of the whole,
// kept across attempts (and, with the piece, across runs) so that a later one
// can ask for the rest. The rest is taken only from the same file: the answer
// must carry the strong entity tag that was sent in If-Range, and continue the
// piece exactly to the known end.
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
          settings (settingsToUse),
          connections (settings.connections != nullptr ? settings.connections : std::make_shared<SharedConnections>())
    {
    }

    std::int64_t bytesWritten() const { return written; }
    // Whether the last attempt ended because bytes came in below the speed floor.
    bool trickled() const { return belowSpeedFloor; }

    // Goes on with a link the update service handed out again. False when it
    // names another installer file (its bytes do not belong in this piece),
    // is no address a download may use, or is the refused link itself. The
    // piece carries on only where a later run would resume it: from the same
    // source (a signed link's query changes, its path does not) and of the same size.
    bool follow (const FreshLink& fresh)
    {
        if (fresh.downloadLink == downloadLink || ! isAllowedTransferScheme (fresh.downloadLink)
            || installerFileName (fresh.downloadLink) != installerFileName (downloadLink))
            return false;

        const auto sameFile = resumeSource (fresh.downloadLink) == resumeSource (downloadLink)
                           && (fresh.announcedSize <= 0 || total < 0 || fresh.announcedSize == total);

        if (! sameFile && part != nullptr)
            startOver();

        downloadLink = fresh.downloadLink;
        announcedSize = fresh.announcedSize;
        return true;
    }

    void attempt()
    {
        if (part == nullptr)
            openPart();

        const auto resuming = written > 0 && ! validator.empty();
        std::vector<std::string> headers;

        if (resuming)
            headers = { fmt::format ("Range: bytes={}-", written), "If-Range: " + validator };

        headers.emplace_back (wantReprDigestField);

        // curl's own failures after the answer began are told with the count;
        // the job's own are told as they are.
        bool answered = false;
        const auto networkChangesBefore = settings.network != nullptr ? settings.network->changes() : 0;
        lastArrival = Clock::now();
        ownFailure = false;
        belowSpeedFloor = false;
        statusFailure = nullptr;
        const RunningTransfer running (settings.network.get());
        HttpTransfer transfer (control, downloadLink, headers, settings.transfer);
        transfer.shareConnections (connections->cache());

        try
        {
            transfer.perform ([&] (const ResponseHead& head) { begin (head, resuming); answered = statusFailure == nullptr; },
                              [&] (const char* data, std::size_t size) { append (data, size); },
                              [&]
                              {
                                  if (answered)
                                      report (false);

                                  giveWayWhenDue (networkChangesBefore);
                              });
        }
        catch (const AttemptGaveWay&)
        {
            report (true);
            throw;
        }
        catch (const ClientError& e)
        {
            belowSpeedFloor = transfer.fellBelowSpeedFloor();

            if (statusFailure != nullptr)
                std::rethrow_exception (statusFailure);

            if (! answered || ownFailure)
                throw;

            report (true);
            throw ClientError (total >= 0 ? fmt::format ("transfer broke off after {} of {} bytes: {}", written, total, e.what())
                                          : fmt::format ("transfer broke off after {} bytes: {}", written, e.what()),
                               cutShort());
        }

        if (statusFailure != nullptr)
            std::rethrow_exception (statusFailure);

        report (true);
        requireComplete();
    }

    // A cancel taken before the rename leaves the earlier installer as it
    // was; after it the installer is in place, whatever comes.
    DownloadedInstaller finish()
    {
        const auto executable = part->putInPlace (pathOf (target), [this] { control.throwIfCancelled(); });
        part.reset();
        return { pathOf (target), executable, checkedDigest };
    }

    // After a failure the network may mend, a piece a later attempt can ask
    // the rest of stays with its record for Try Again and the next run.
    bool keepForLater (const std::exception& failure)
    {
        if (part == nullptr || ! mayBeMendedByTheNetwork (failure) || written <= 0 || validator.empty() || total <= 0)
            return false;

        part->leave();
        part.reset();
        return true;
    }

    // Removes the piece after a failure; throws IOError naming it when it stays.
    void discard (const std::exception& failure)
    {
        if (part == nullptr || part->remove())
            return;

        // The user needs to hear why the download failed first; the piece left is the detail.
        const auto* known = dynamic_cast<const DownloaderBaseError*> (&failure);
        throw IOError (fmt::format ("{}; the partial download stayed at `{}`", failure.what(), part->path()),
                       known != nullptr ? known->facts() : FailureFacts { FailureKind::fileProblem });
    }

private:
    const AsyncControlBlock& control;
    const ProgressFunction& progress;
    const juce::File target;
    std::string downloadLink;
    std::int64_t announcedSize;
    const DownloadSettings settings;
    // A retry after an error answer goes over the same connection, and a new
    // connection resumes the TLS session of the one before.
    const SharedConnectionsPtr connections;

    std::unique_ptr<PartFile> part;
    std::int64_t written = 0;
    std::int64_t total = -1;
    // A strong entity tag, or empty: a weak one may not ask for a range, and
    // a date is never taken as proof of the same file.
    std::string validator;
    int wholeMismatches = 0;
    // The strongest digest the server vouched for the whole file with, and
    // the same digest over the piece so far, fed as the bytes are written.
    ExpectedDigest vouched;
    std::unique_ptr<BackgroundHash> hash;
    int digestMismatches = 0;
    DigestAlgorithm checkedDigest = DigestAlgorithm::none;
    bool ownFailure = false;
    bool belowSpeedFloor = false;
    Clock::time_point lastArrival;
    // The status error of an answer whose short body is still being read.
    std::exception_ptr statusFailure;
    Clock::time_point lastReport;
    std::pair<std::int64_t, std::int64_t> lastReported { -1, -2 };

    std::string installerName() const { return target.getFileName().toStdString(); }

    // Opens this installer's piece and takes over what an earlier run left in
    // it when its record shows how to ask for the rest; else starts it over.
    void openPart()
    {
        const auto folder = target.getParentDirectory();

        if (folder.createDirectory().failed())
            throw fileError (FailureKind::folderNotWritable, pathOf (folder),
                             fmt::format ("failed to create directory `{}`", pathOf (folder)));

        part = std::make_unique<PartFile> (pathOf (folder), installerName(), [this] { control.throwIfCancelled(); });

        const auto record = part->keptRecord();
        const auto held = part->heldBytes();

        if (record && record->installerName == installerName() && record->source == resumeSource (downloadLink)
            && held > 0 && held < record->total && record->total <= settings.sizeLimit
            && (announcedSize <= 0 || announcedSize == record->total))
        {
            written = held;
            total = record->total;
            validator = record->entityTag;
            // Hashed from the first byte once the rest's answer comes.
            vouched = record->digest;
            return;
        }

        if (held > 0 || record)
            part->empty();
    }

    void begin (const ResponseHead& head, bool resuming)
    {
        if (resuming && head.status == 206)
        {
            continueThePiece (head);
            report (true);
            return;
        }

        // Anything but the rest of the piece starts over cleanly; a refused
        // link keeps it for the link handed out again.
        if (written > 0 && ! refusesTheLink (head.status))
            startOver();

        if (head.status != 200)
        {
            failOnStatus (head);
            return;
        }

        validator = isStrongEntityTag (head.etag) ? head.etag : std::string();
        total = head.contentLength;

        if (total > settings.sizeLimit)
            throw ServerError ("file is too large");

        if (total >= 0 && announcedSize > 0 && total != announcedSize)
            throw ServerError (fmt::format ("the server announced {} bytes where the update service announced {}", total, announcedSize),
                               cutShort());

        requireSpace (total);
        vouchedFor (strongestDigest (head.digestFields, false));
        keepRecord();
        report (true);
    }

    // A 206 is appended only when it is the rest of the same file: the entity
    // tag sent, from the first byte missing to the known end. Anything else
    // is thrown away with the piece, and the next attempt asks for the whole.
    void continueThePiece (const ResponseHead& head)
    {
        const auto range = parseContentRange (head.contentRange);
        const auto expectedTotal = total >= 0 ? total : announcedSize;
        std::string problem;

        if (head.etag != validator)
            problem = fmt::format ("another version of the file (entity tag {} where {} was asked for)",
                                   head.etag.empty() ? std::string ("none") : head.etag, validator);
        else if (! range || range->first != written || range->last != range->total - 1
                 || (expectedTotal > 0 && range->total != expectedTotal)
                 || (head.contentLength >= 0 && head.contentLength != range->last - range->first + 1))
            problem = fmt::format ("`{}` where bytes {}- were asked for", head.contentRange, written);

        if (! problem.empty())
        {
            startOver();
            ownFailure = true;
            throw ClientError ("the server answered a request for the rest with " + problem, cutShort());
        }

        if (range->total > settings.sizeLimit)
            throw ServerError ("file is too large");

        total = range->total;
        requireSpace (total - written);

        // Repr-Digest and its kin hold for the whole file across a resume; a
        // stronger one than held so far (or the first, when an earlier run
        // wrote the piece) is taken, and what holds the same is kept.
        if (const auto resumed = strongestDigest (head.digestFields, true); resumed.algorithm >= vouched.algorithm
                                                                            && resumed.algorithm != DigestAlgorithm::none)
        {
            vouchedFor (resumed);
            keepRecord();
        }
        else if (hash == nullptr && vouched.algorithm != DigestAlgorithm::none)
        {
            vouchedFor (vouched);
        }
    }

    void startOver()
    {
        part->empty();
        written = 0;
        total = -1;
        validator.clear();
        vouched = {};
        hash.reset();
    }

    // Hashes what the piece already holds when the hash running so far is of
    // another algorithm (or none ran, as after an earlier run); the bytes
    // still to come are hashed as they are written.
    void vouchedFor (const ExpectedDigest& digest)
    {
        vouched = digest;

        if (hash != nullptr && hash->algorithm() == digest.algorithm)
            return;

        auto streamHash = std::make_unique<StreamHash> (digest.algorithm);

        // Where libcrypto is missing, the file cannot be checked: as without a digest.
        if (! streamHash->usable())
        {
            vouched = {};
            hash.reset();
            return;
        }

        hash = std::make_unique<BackgroundHash> (std::move (streamHash));
        hashThePiece();
    }

    void hashThePiece()
    {
        if (written == 0)
            return;

        const auto descriptor = ::open (part->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        std::vector<char> buffer (1 << 20);
        std::int64_t done = 0;

        while (descriptor >= 0 && done < written)
        {
            control.throwIfCancelled();
            const auto got = ::pread (descriptor, buffer.data(), (std::size_t) std::min<std::int64_t> ((std::int64_t) buffer.size(), written - done), done);

            if (got <= 0)
                break;

            hash->update (buffer.data(), (std::size_t) got);
            done += got;
        }

        if (descriptor >= 0)
            ::close (descriptor);

        if (done != written)
            throw IOError (fmt::format ("failed to read file `{}`", part->path()));
    }

    // A file that disagrees with the digest its server vouched for is fetched
    // whole once more, as one of the wrong size; disagreeing a second time, it
    // is damaged at the source. It never becomes the installer.
    void requireVouchedDigest()
    {
        if (hash == nullptr)
            return;

        const auto computed = hash->finish();
        const auto expected = vouched;
        hash.reset();

        if (computed == expected.value)
        {
            checkedDigest = expected.algorithm;
            return;
        }

        const auto problem = fmt::format ("the downloaded file does not match the server's digest: {} {} where the server sent {}",
                                          digestName (expected.algorithm), hexadecimal (computed), hexadecimal (expected.value));
        startOver();

        if (++digestMismatches > 1)
            throw ServerError (problem, { FailureKind::damagedFile });

        throw ClientError (problem, { FailureKind::damagedFile });
    }

    void requireSpace (std::int64_t knownSize)
    {
        const auto folder = pathOf (target.getParentDirectory());
        const auto needed = knownSize >= 0 ? knownSize : announcedSize - written;
        const auto available = freeBytesIn (folder);

        if (needed > 0 && available >= 0 && available < needed)
            throw fileError (FailureKind::diskFull, folder,
                             fmt::format ("not enough free space in `{}`: {} bytes needed, {} bytes free", folder, needed, available));
    }

    // Only a strong entity tag and a known length let a later run resume;
    // where the file system keeps no record, a later run starts over.
    void keepRecord()
    {
        if (! validator.empty() && total > 0)
            part->keep ({ installerName(), resumeSource (downloadLink), validator, total, vouched });
    }

    void failOnStatus (const ResponseHead& head)
    {
        try
        {
            throwHttpStatusError ((std::int32_t) head.status, head.retryAfter);
        }
        catch (const NetworkError&)
        {
            if (head.contentLength < 0 || head.contentLength > readableErrorBody)
                throw;

            statusFailure = std::current_exception();
        }
    }

    void append (const char* data, std::size_t size)
    {
        // The body of an error answer is read only to keep its connection.
        if (statusFailure != nullptr)
            return;

        part->write (data, size);
        written += (std::int64_t) size;
        lastArrival = Clock::now();

        if (hash != nullptr)
            hash->update (data, size);

        if (written > settings.sizeLimit)
            throw ServerError ("file is too large");

        // Too much can never become the installer, and asking again gives the same.
        if (announcedSize > 0 && written > announcedSize)
            throw ServerError (fmt::format ("the server sent more than the announced {} bytes", announcedSize), cutShort());

        report (false);
    }

    // Throws AttemptGaveWay when the computer is going to sleep, or when the
    // network changed since the attempt began and no byte has come for a while.
    void giveWayWhenDue (std::uint64_t networkChangesBefore) const
    {
        if (settings.network == nullptr)
            return;

        if (settings.network->isAsleep())
            throw AttemptGaveWay {};

        if (settings.network->changes() != networkChangesBefore && Clock::now() - lastArrival >= quietAfterNetworkChange)
            throw AttemptGaveWay {};
    }

    void requireComplete()
    {
        if (total >= 0 && written != total)
            throw ClientError (fmt::format ("transfer broke off after {} of {} bytes", written, total), cutShort());

        // A body without a length that ends short may have been cut: one more
        // whole transfer, and if that ends short as well the sizes disagree.
        if (announcedSize > 0 && written != announcedSize)
        {
            const auto problem = fmt::format ("transfer ended after {} of the announced {} bytes", written, announcedSize);

            if (++wholeMismatches > 1)
                throw ServerError (problem, cutShort());

            startOver();
            throw ClientError (problem, cutShort());
        }

        requireVouchedDigest();
    }

    void report (bool always)
    {
        const auto now = Clock::now();

        if ((! always && now - lastReport < reportInterval) || (written == lastReported.first && total == lastReported.second))
            return;

        lastReport = now;
        lastReported = { written, total };
        progress ((double) written, (double) total, {});
    }
};

// The link handed out again, or nothing when it cannot be had: then the
// refusal, not why the service could not be asked, is what the user needs
// to read. A cancel ends the download as always.
std::optional<FreshLink> askForFreshLink (const AsyncControlBlock& control, const FreshLinkFunction& freshLink)
{
    try
    {
        return freshLink (control);
    }
    catch (const TaskCancelledError&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        control.throwIfCancelled();
        return std::nullopt;
    }
}

// The bytes an attempt that fell below the speed floor may have added by
// trickling alone: what the floor asks for over one span.
std::int64_t trickleAllowance (const TransferLimits& limits)
{
    return (std::int64_t) ((double) limits.speedFloor * std::chrono::duration<double> (limits.speedFloorTime).count());
}

// How far the download has come over time, across its attempts: it ends
// once it has not added the speed floor's worth within the window.
class ProgressMark
{
public:
    ProgressMark (std::int64_t bytes, std::int64_t speedFloor, std::chrono::milliseconds windowToUse)
        : window (windowToUse),
          at (Clock::now()),
          bytesThen (bytes),
          needed ((std::int64_t) ((double) speedFloor * std::chrono::duration<double> (window).count()))
    {
    }

    // True when bytes is enough progress since the mark, which then moves on.
    bool advance (std::int64_t bytes)
    {
        // A piece started over counts from where it now stands.
        bytesThen = std::min (bytesThen, bytes);

        if (bytes - bytesThen < needed)
            return false;

        at = Clock::now();
        bytesThen = bytes;
        return true;
    }

    bool expired() const { return Clock::now() - at >= window; }

    // Time without a network is no time without progress.
    void restart (std::int64_t bytes)
    {
        at = Clock::now();
        bytesThen = bytes;
    }

private:
    const std::chrono::milliseconds window;
    Clock::time_point at;
    std::int64_t bytesThen;
    const std::int64_t needed;
};

void downloadWithRetries (const AsyncControlBlock& control, const RetryFunction& onRetry, Download& download,
                          const DownloadSettings& settings)
{
    std::mt19937 chances (std::random_device {}());
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    int retries = 0;
    std::exception_ptr refusal;
    ProgressMark mark (download.bytesWritten(), settings.transfer.speedFloor, settings.progressWindow);

    for (;;)
    {
        if (settings.network != nullptr && settings.network->isAsleep())
        {
            settings.network->waitUntilAwakeAndAvailable (control);
            // Time asleep is no time without progress.
            mark.restart (download.bytesWritten());
        }

        const auto before = download.bytesWritten();
        std::chrono::milliseconds wait {};

        try
        {
            download.attempt();
            return;
        }
        catch (const AttemptGaveWay&)
        {
            // The next attempt waits for the computer to wake, if it sleeps.
            continue;
        }
        catch (const NetworkError& failure)
        {
            if (settings.freshLink && refusesTheLink (failure.facts().status))
            {
                if (refusal != nullptr)
                    std::rethrow_exception (refusal);

                refusal = std::current_exception();
                onRetry ({ retries, retryLimit, {}, false, true });
                const auto fresh = askForFreshLink (control, settings.freshLink);
                onRetry ({ retries, retryLimit, {}, false, false });

                if (! fresh || ! download.follow (*fresh))
                    std::rethrow_exception (refusal);

                continue;
            }

            const auto retryable = retryableWait (failure);
            // A trickle adds a few bytes on every attempt: it uses up a retry
            // as an attempt that added nothing does, unless it added more
            // than trickling alone can (a transfer that ran well, then slowed).
            const auto added = download.bytesWritten() - before;
            const auto progressed = added > (download.trickled() ? trickleAllowance (settings.transfer) : 0);

            // Without a network an attempt that got no answer counts for
            // nothing; the next one starts as soon as the network is back. A
            // server that answered was reached, network or not.
            const auto unanswered = failure.facts().status == 0;

            if (retryable && unanswered && settings.network != nullptr && ! settings.network->isAvailable())
            {
                onRetry ({ retries, retryLimit, settings.offlinePause, true });
                settings.network->waitUntilAvailable (control, settings.offlinePause);
                mark.restart (download.bytesWritten());
                continue;
            }

            // Just after waking the network may not be back yet even where the
            // monitor still says it is: attempts that reach no one are free.
            if (retryable && unanswered && settings.network != nullptr && settings.network->wokeWithin (settings.offlinePause))
            {
                pauseBeforeRetry (control, wakingPause);
                continue;
            }

            // Real progress gives the download its retries back.
            if (mark.advance (download.bytesWritten()))
                retries = 0;

            if (! retryable || mark.expired() || (! progressed && retries == retryLimit))
                throw;

            // An attempt that added bytes pauses as briefly as a first retry.
            wait = retryable->value_or (backoffDelay (progressed ? 1 : retries + 1, unit (chances)));

            if (! progressed)
                onRetry ({ ++retries, retryLimit, wait });
        }

        pauseBeforeRetry (control, wait);
    }
}

// A directory at the installer's name can never be replaced by a file.
void requireReplaceable (const juce::File& target)
{
    struct stat info {};
    const auto path = pathOf (target);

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
        downloadWithRetries (control, onRetry, download, settings);
        return download.finish();
    }
    catch (const std::exception& failure)
    {
        if (! download.keepForLater (failure))
            download.discard (failure);

        throw;
    }
}
