#include "service/download/Download.h"

#include "service/download/InstallerFileName.h"
#include "service/download/ResumeRecord.h"
#include "service/headers/ContentRange.h"
#include "service/retry/RetryTable.h"
#include "service/transport/CurlHandles.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Progress goes to the message thread at most this often; what was held back
// goes out once the interval has passed, even when no more data comes.
constexpr auto reportInterval = std::chrono::milliseconds (20);

// The download ended early; one more attempt may bring the rest.
FailureFacts cutShort()
{
    return FailureFacts (FailureKind::cutShort);
}

// The server's file is not the size that was announced: asking again can
// only give the same file.
FailureFacts sizeMismatch()
{
    FailureFacts facts (FailureKind::sizeMismatch);
    facts.conclusive = true;
    return facts;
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
} // namespace

Download::Download (const AsyncControlBlock& controlToUse,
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

std::string Download::installerName() const
{
    return target.getFileName().toStdString();
}

// Goes on with a link the update service handed out again. False when it
// names another installer file (its bytes do not belong in this piece),
// is no address a download may use, or is the refused link itself. The
// piece carries on only where a later run would resume it: from the same
// source (a signed link's query changes, its path does not) and of the same size.
bool Download::follow (const FreshLink& fresh)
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

Download::Request Download::nextRequest()
{
    if (part == nullptr)
        openPart();

    Request request;
    request.resuming = written > 0 && ! validator.empty();

    if (request.resuming)
        request.headers = { fmt::format ("Range: bytes={}-", written), "If-Range: " + validator };

    request.headers.emplace_back (wantReprDigestField);
    return request;
}

bool Download::takeHead (const ResponseHead& head, bool resuming)
{
    if (resuming && head.status == 206)
    {
        continueThePiece (head);
        report (true);
        return true;
    }

    // Anything but the rest of the piece starts over cleanly; a refused
    // link keeps it for the link handed out again.
    if (written > 0 && ! refusesTheLink ((std::int32_t) head.status))
        startOver();

    if (head.status != 200)
        return false;

    takeWholeFile (head);
    return true;
}

void Download::takeWholeFile (const ResponseHead& head)
{
    validator = isStrongEntityTag (head.etag) ? head.etag : std::string();
    total = head.contentLength;

    if (total > settings.sizeLimit)
        throw ServerError ("file is too large");

    if (total >= 0 && announcedSize > 0 && total != announcedSize)
        throw ServerError (fmt::format ("the server announced {} bytes where the update service announced {}", total, announcedSize),
                           sizeMismatch());

    requireSpace (total);
    vouchedFor (strongestDigest (head.digestFields, false));
    keepRecord();
    report (true);
}

void Download::append (const char* data, std::size_t size)
{
    part->write (data, size);
    written += (std::int64_t) size;

    if (hash != nullptr)
        hash->update (data, size);

    if (written > settings.sizeLimit)
        throw ServerError ("file is too large");

    // Too much can never become the installer, and asking again gives the same.
    if (announcedSize > 0 && written > announcedSize)
        throw ServerError (fmt::format ("the server sent more than the announced {} bytes", announcedSize), sizeMismatch());

    report (false);
}

void Download::requireComplete()
{
    if (total >= 0 && written != total)
        throw ClientError (fmt::format ("transfer broke off after {} of {} bytes", written, total), cutShort());

    // A body without a length that ends short may have been cut: one more
    // whole transfer, and if that ends short as well the sizes disagree.
    if (announcedSize > 0 && written != announcedSize)
    {
        const auto problem = fmt::format ("transfer ended after {} of the announced {} bytes", written, announcedSize);

        if (++wholeMismatches > 1)
            throw ServerError (problem, sizeMismatch());

        startOver();
        throw ClientError (problem, cutShort());
    }

    requireVouchedDigest();
}

// A cancel taken before the rename leaves the earlier installer as it
// was; after it the installer is in place, whatever comes.
DownloadedInstaller Download::finish()
{
    const auto executable = part->putInPlace (pathOf (target), [this] { control.throwIfCancelled(); });
    part.reset();
    return { pathOf (target), executable, checkedDigest, digestOverHttps };
}

bool Download::keepForLater (const FailureFacts& failure)
{
    if (part == nullptr || ! keepsThePiece (failure) || written <= 0 || validator.empty() || total <= 0)
        return false;

    part->leave();
    part.reset();
    return true;
}

void Download::discard (const Failure& failure)
{
    if (part == nullptr || part->remove())
        return;

    // The user needs to hear why the download failed first; the piece left is the detail.
    throw IOError (fmt::format ("{}; the partial download stayed at `{}`", failure.detail, part->path()), failure.facts);
}

// Opens this installer's piece and takes over what an earlier run left in
// it when its record shows how to ask for the rest; else starts it over.
void Download::openPart()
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

// A 206 is appended only when it is the rest of the same file: the entity
// tag sent, from the first byte missing to the known end. Anything else
// is thrown away with the piece, and the next attempt asks for the whole.
void Download::continueThePiece (const ResponseHead& head)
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

void Download::startOver()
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
void Download::vouchedFor (const ExpectedDigest& digest)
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

void Download::hashThePiece()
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
void Download::requireVouchedDigest()
{
    if (hash == nullptr)
        return;

    const auto computed = hash->finish();
    const auto expected = vouched;
    hash.reset();

    if (computed == expected.value)
    {
        checkedDigest = expected.algorithm;
        // curl never follows an https link down to http, so the link's own
        // scheme tells how every answer came; a kept piece's digest came
        // from the same link, as a kept piece is only taken up from it.
        digestOverHttps = schemeOf (downloadLink) == "https";
        return;
    }

    const auto problem = fmt::format ("the downloaded file does not match the server's digest: {} {} where the server sent {}",
                                      digestName (expected.algorithm), hexadecimal (computed), hexadecimal (expected.value));
    startOver();
    FailureFacts facts (FailureKind::damagedFile);
    facts.conclusive = ++digestMismatches > 1;
    throw ServerError (problem, std::move (facts));
}

void Download::requireSpace (std::int64_t knownSize)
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
void Download::keepRecord()
{
    if (! validator.empty() && total > 0)
        part->keep ({ installerName(), resumeSource (downloadLink), validator, total, vouched });
}

void Download::report (bool always)
{
    const auto now = Clock::now();

    if ((! always && now - lastReport < reportInterval) || (written == lastReported.first && total == lastReported.second))
        return;

    lastReport = now;
    lastReported = { written, total };
    progress ((double) written, (double) total, {});
}
