#pragma once

#include "service/transport/TransferTypes.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>

using TransferClock = std::chrono::steady_clock;

// How fast bytes arrive: the stall limit and the speed floor.
class ArrivalWatch
{
public:
    explicit ArrivalWatch (const TransferLimits& limitsToUse) : limits (limitsToUse) {}

    // From the connection on, the limits apply (the connect time-out before).
    void start (TransferClock::time_point now);
    void arrived (std::int64_t bytes, TransferClock::time_point now);

    // Throws ClientError when a limit is passed; else how long until one may be.
    std::chrono::milliseconds check (TransferClock::time_point now);

    bool fellBelowFloor() const { return belowFloor; }

private:
    const TransferLimits limits;
    bool started = false;
    bool belowFloor = false;
    std::int64_t total = 0;
    TransferClock::time_point lastArrival;
    std::deque<std::pair<TransferClock::time_point, std::int64_t>> samples;
};

// State the C callbacks share with the transfer's loop, on the worker thread;
// they never let an exception through curl, but keep it for the loop to throw.
struct TransferCallbacks
{
    TransferCallbacks (const TransferLimits& limits,
                       const TransferHeadHandler& headHandler,
                       const TransferBodyHandler& bodyHandler)
        : onHead (&headHandler), onBody (&bodyHandler), watch (limits)
    {
    }

    CURL* easy = nullptr;
    const TransferHeadHandler* onHead;
    const TransferBodyHandler* onBody;
    ResponseHead head;
    bool hasLocation = false;
    std::optional<std::string> unreadableLength;
    bool headDelivered = false;
    ArrivalWatch watch;
    // Every socket curl opened and still holds, with what it had received when last looked at.
    std::map<curl_socket_t, std::int64_t> sockets;
    std::int64_t callbackBytes = 0;
    std::int64_t socketBytes = 0;
    std::exception_ptr failure;
    // The failure kept is the transfer's own (a time limit passed), not a handler's.
    bool failedItself = false;

    // Counts what arrived since the last look, by the sockets' own count
    // where the system gives it and by what curl handed over otherwise.
    void takeArrivals();
    // Hands the final answer's head to its handler, once.
    void deliverHead();

    static size_t onHeaderLine (char* data, size_t size, size_t count, void* user);
    static size_t onBodyPiece (char* data, size_t size, size_t count, void* user);
    static int onConnected (void* user, char*, char*, int, int);
    static curl_socket_t onOpenSocket (void* user, curlsocktype, curl_sockaddr* address);

private:
    void endOfHead();
    void takeHeaderLine (const std::string& line);

    std::int64_t arrivedSoFar = 0;
};

long long wholeSeconds (std::chrono::milliseconds span);
