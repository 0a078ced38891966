#pragma once

#include "async/AsyncControlBlock.h"
#include "service/headers/ContentDigest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ConnectionCache;

// How long a transfer may wait before it is given up as a client-side failure.
struct TransferLimits
{
    // Name look-up, TCP connect and TLS handshake together.
    std::chrono::milliseconds connectTimeout { 8000 };
    // Once connected: no byte (of a head or a body) for this long.
    std::chrono::milliseconds stallTimeout { 8000 };
    // Once connected: fewer than speedFloor bytes a second, heads included,
    // over any span of speedFloorTime. A line that slow would take over
    // twelve days for the largest installer; any real connection, even a
    // poor mobile one, moves several times that, and 30 s rides out a
    // short congestion.
    std::int64_t speedFloor = 1024;
    std::chrono::milliseconds speedFloorTime { 30000 };
    // From the start to the end of the whole exchange; zero for none.
    std::chrono::milliseconds deadline { 0 };
};

// What the final answer (after any redirects) said about itself.
struct ResponseHead
{
    long status = 0;
    std::int64_t contentLength = -1;   // -1 when not sent
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    // Retry-After, read when it is delta-seconds or an HTTP date.
    std::optional<std::chrono::milliseconds> retryAfter;
    // The fields that may vouch for the file with a digest (see isDigestField).
    DigestFields digestFields;
};

// One GET over libcurl, with the program's transport rules: only https and
// http (for the address and every redirect, and never from https down to
// http), at most 5 redirects, TLS verified against the system's store, proxies
// from the environment or else from the desktop's settings, the time limits above. The address is sent as it is
// written. A cancel of the task wakes the transfer at once; everything of curl
// is set up, run and cleaned up on the calling (worker) thread.
class HttpTransfer
{
public:
    // Called once with the final answer's head as soon as the head is
    // complete, before any byte of its body. May throw to abort.
    using HeadHandler = std::function<void (const ResponseHead&)>;
    // Called with each piece of the body. May throw to abort.
    using BodyHandler = std::function<void (const char*, std::size_t)>;
    // Called on the worker between steps of the transfer, at least every
    // tenth of a second while it waits. May throw to abort.
    using IdleHandler = std::function<void()>;

    // Throws ServerError at once for an address that is not https or http,
    // or one that is no address at all (a space in it, say); ClientError
    // when libcurl cannot be opened.
    HttpTransfer (const AsyncControlBlock& control,
                  std::string address,
                  std::vector<std::string> requestHeaders = {},
                  TransferLimits limits = {});
    ~HttpTransfer();

    HttpTransfer (const HttpTransfer&) = delete;
    HttpTransfer& operator= (const HttpTransfer&) = delete;

    // Takes the connection from, and leaves it in, this cache, which must
    // outlive the transfer; without one the connection closes at the end.
    void shareConnections (const ConnectionCache& cache) { connections = &cache; }

    // Runs the transfer to its end. Throws TaskCancelledError after a cancel,
    // whatever a handler threw; ServerError for a redirect the rules refuse,
    // an unreadable answer or Content-Length; ClientError naming the limit
    // for a stall, a trickle below the floor or a passed deadline, and
    // ClientError carrying curl's reason for every other failure.
    void perform (const HeadHandler& onHead, const BodyHandler& onBody, const IdleHandler& onIdle = {});

    // After perform threw: whether it ended because bytes arrived below the speed floor.
    bool fellBelowSpeedFloor() const { return belowSpeedFloor; }

    // Bytes per write of the body handler; set for large downloads.
    static constexpr long downloadBufferSize = 131072;

private:
    struct Callbacks;

    const AsyncControlBlock& control;
    std::string address;
    std::vector<std::string> requestHeaders;
    TransferLimits limits;
    const ConnectionCache* connections = nullptr;
    bool belowSpeedFloor = false;
};

// The text after "scheme:" is not looked at; the scheme is compared without case.
bool isAllowedTransferScheme (const std::string& address);
