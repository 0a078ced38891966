#pragma once

#include "async/AsyncControlBlock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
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
};

// What the final answer (after any redirects) said about itself.
struct ResponseHead
{
    long status = 0;
    std::int64_t contentLength = -1;   // -1 when not sent
    std::string etag;
    std::string lastModified;
    std::string contentRange;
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
    // Called once with the final answer's head, before its first body byte
    // (or at the end for an answer without body). May throw to abort.
    using HeadHandler = std::function<void (const ResponseHead&)>;
    // Called with each piece of the body. May throw to abort.
    using BodyHandler = std::function<void (const char*, std::size_t)>;
    // Called on the worker between steps of the transfer, at least every
    // tenth of a second while it waits. May throw to abort.
    using IdleHandler = std::function<void()>;

    // Throws ServerError at once for an address that is not https or http.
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
    // whatever a handler threw, ServerError for a redirect the rules refuse,
    // and ClientError, carrying curl's reason, for every other failure.
    void perform (const HeadHandler& onHead, const BodyHandler& onBody, const IdleHandler& onIdle = {});

    // Bytes per write of the body handler; set for large downloads.
    static constexpr long downloadBufferSize = 131072;

private:
    struct Callbacks;

    const AsyncControlBlock& control;
    std::string address;
    std::vector<std::string> requestHeaders;
    TransferLimits limits;
    const ConnectionCache* connections = nullptr;
};

// The text after "scheme:" is not looked at; the scheme is compared without case.
bool isAllowedTransferScheme (const std::string& address);
