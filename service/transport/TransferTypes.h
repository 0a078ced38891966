#pragma once

#include "service/headers/ContentDigest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

// Called once with the final answer's head as soon as the head is
// complete, before any byte of its body. May throw to abort.
using TransferHeadHandler = std::function<void (const ResponseHead&)>;
// Called with each piece of the body. May throw to abort.
using TransferBodyHandler = std::function<void (const char*, std::size_t)>;
// Called on the worker between steps of the transfer, at least every
// tenth of a second while it waits. May throw to abort.
using TransferIdleHandler = std::function<void()>;

// Bytes per write of the body handler; set for large downloads.
constexpr long transferBufferSize = 131072;
