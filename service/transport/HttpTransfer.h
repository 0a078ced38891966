#pragma once

#include "async/AsyncControlBlock.h"
#include "service/transport/TransferTypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ConnectionCache;

// One GET over libcurl, with the program's transport rules: only https and
// http (for the address and every redirect, and never from https down to
// http), at most 5 redirects, TLS verified against the system's store, proxies
// from the environment or else from the desktop's settings, the time limits above. The address is sent as it is
// written. A cancel of the task wakes the transfer at once; everything of curl
// is set up, run and cleaned up on the calling (worker) thread.
class HttpTransfer
{
public:
    using HeadHandler = TransferHeadHandler;
    using BodyHandler = TransferBodyHandler;
    using IdleHandler = TransferIdleHandler;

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
    // After perform threw: whether the connection itself failed or a time
    // limit passed, rather than a handler, a refused answer or a cancel.
    bool brokeOff() const { return brokeOffItself; }

    static constexpr long downloadBufferSize = transferBufferSize;

private:
    const AsyncControlBlock& control;
    std::string address;
    std::vector<std::string> requestHeaders;
    TransferLimits limits;
    const ConnectionCache* connections = nullptr;
    bool belowSpeedFloor = false;
    bool brokeOffItself = false;
};

// The text after "scheme:" is not looked at; the scheme is compared without case.
bool isAllowedTransferScheme (const std::string& address);
