#pragma once

#include "async/AsyncControlBlock.h"
#include "errors/Failure.h"
#include "service/download/DownloadSettings.h"
#include "service/download/PartFile.h"
#include "service/download/BackgroundHash.h"
#include "service/headers/ContentDigest.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One download: the piece written so far and what is known of the whole,
// kept across attempts (and, with the piece, across runs) so that a later one
// can ask for the rest. The rest is taken only from the same file: the answer
// must carry the strong entity tag that was sent in If-Range, and continue the
// piece exactly to the known end. Lives on the job's worker thread.
class Download
{
public:
    Download (const AsyncControlBlock& control,
              const ProgressFunction& progress,
              const juce::File& target,
              std::string link,
              std::int64_t announcedSize,
              const DownloadSettings& settings);

    Download (const Download&) = delete;
    Download& operator= (const Download&) = delete;

    std::int64_t bytesWritten() const { return written; }
    // The whole file's size as the server gave it; -1 while unknown.
    std::int64_t totalBytes() const { return total; }
    const std::string& link() const { return downloadLink; }
    const DownloadSettings& getSettings() const { return settings; }
    const SharedConnectionsPtr& getConnections() const { return connections; }

    // Goes on with a link the update service handed out again. False when it
    // names another installer file (its bytes do not belong in this piece),
    // is no address a download may use, or is the refused link itself. The
    // piece carries on only where a later run would resume it: from the same
    // source (a signed link's query changes, its path does not) and of the same size.
    bool follow (const FreshLink& fresh);

    // What the next attempt asks for: the rest of the piece when it can be
    // continued, else the whole file. Opens the piece at the first call.
    struct Request
    {
        std::vector<std::string> headers;
        bool resuming = false;
    };

    Request nextRequest();

    // Takes the final answer's head. True when its body is the file (or the
    // rest of the piece) and goes into the piece; false for any other status,
    // which the attempt fails on.
    bool takeHead (const ResponseHead& head, bool resuming);

    // Writes a piece of the file's body.
    void append (const char* data, std::size_t size);

    // Tells the progress: always, or when the interval since the last report has passed.
    void report (bool always);

    // After the body's end: the file is whole, of the sizes announced, and
    // matches the digest its server vouched for. Throws otherwise.
    void requireComplete();

    // A cancel taken before the rename leaves the earlier installer as it
    // was; after it the installer is in place, whatever comes.
    DownloadedInstaller finish();

    // After a failure a later attempt may mend (the retry table says), a
    // piece a later attempt can ask the rest of stays with its record for
    // Try Again and the next run.
    bool keepForLater (const FailureFacts& failure);

    // Removes the piece after a failure; throws IOError naming it when it stays.
    void discard (const Failure& failure);

private:
    std::string installerName() const;
    void openPart();
    void continueThePiece (const ResponseHead& head);
    void takeWholeFile (const ResponseHead& head);
    void startOver();
    void vouchedFor (const ExpectedDigest& digest);
    void hashThePiece();
    void requireVouchedDigest();
    void requireSpace (std::int64_t knownSize);
    void keepRecord();

    using Clock = std::chrono::steady_clock;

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
    bool digestOverHttps = false;
    Clock::time_point lastReport;
    std::pair<std::int64_t, std::int64_t> lastReported { -1, -2 };
};
