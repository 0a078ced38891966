#pragma once

#include "async/AsyncControlBlock.h"
#include "service/transport/HttpTransfer.h"
#include "service/computer/NetworkGate.h"
#include "service/transport/SharedConnections.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Told before each pause between attempts, and around a fresh link's request.
struct RetryNotice
{
    int retry = 0;                       // 1 for the first retry
    int retryLimit = 0;
    std::chrono::milliseconds wait {};   // the pause before it
    // The computer had no network: the attempt used up no retry, and the next
    // one starts when the network is back (or after wait).
    bool offline = false;
    // The server refused the link and a fresh one is being asked for; told
    // again with false when that has ended, either way.
    bool renewingLink = false;
};

using RetryFunction = std::function<void (const RetryNotice&)>;

// What a finished download leaves behind.
struct DownloadedInstaller
{
    std::string path;         // the installer file the job chose and wrote
    bool executable = true;   // false when it could not be marked executable
    // The digest the server vouched for the file with, which it matches; none
    // when the server gave none that could be read.
    DigestAlgorithm checkedDigest = DigestAlgorithm::none;
    // Whether that digest came over https all the way: over http, any box on
    // the way could have sent a file of its own with a digest to match.
    bool digestOverHttps = false;
};

// A download link handed out again, with the size announced with it (0 for none).
struct FreshLink
{
    std::string downloadLink;
    std::int64_t announcedSize = 0;
};

// Asks the update service for the download link again; called on the job's
// worker thread with the job's control block. Throws when it cannot.
using FreshLinkFunction = std::function<FreshLink (const AsyncControlBlock&)>;

// The fixed limits of a download; tests may use smaller ones.
struct DownloadSettings
{
    std::int64_t sizeLimit = 1073741823;
    TransferLimits transfer;
    // Where the download learns whether the computer has a network (none: it
    // never waits for it). An attempt is always made; one that fails while
    // there is no network uses up no retry. Before the computer sleeps, a
    // running attempt ends, keeping its piece, and the next one starts once
    // the computer is awake and the network is there; attempts that find no
    // network just after waking are free too. After a change of the network,
    // an attempt that has had no byte for a second starts again at once.
    // None of these uses up a retry.
    std::shared_ptr<const NetworkGate> network;
    std::chrono::milliseconds offlinePause { 30000 };
    // Attempts that add bytes use up no retry; a download that has not added
    // the transfer's speed floor's worth over this long, in all its attempts
    // and pauses together, ends all the same. One that keeps adding bytes (a
    // link that breaks every few MiB) goes on to its end.
    std::chrono::milliseconds progressWindow { 120000 };
    // Signed links expire: when the server refuses the link (401, 403, 410),
    // the download asks for a fresh one, once, and goes on with it. A second
    // refusal, a fresh link that cannot be had or that names another
    // installer file ends the download with the first refusal. None: a
    // refusal is retried as any other client-side failure.
    FreshLinkFunction freshLink;
    // The session's connections (the update info's among them), for a link on
    // a server already reached. None: the download keeps its own.
    SharedConnectionsPtr connections;
};
