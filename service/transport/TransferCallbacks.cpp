#include "service/transport/TransferCallbacks.h"

#include "errors/Errors.h"
#include "service/headers/ContentDigest.h"
#include "service/retry/RetryPolicy.h"
#include "service/transport/CurlHandles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");

    if (first == std::string::npos)
        return {};

    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}

// Bytes a TCP connection has received, heads and TLS records included (curl
// hands a head over only line by line); -1 when the system does not say.
std::int64_t bytesReceivedOn (curl_socket_t socket)
{
    tcp_info info {};
    auto size = (socklen_t) sizeof (info);

    if (::getsockopt (socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof (tcp_info, tcpi_bytes_received) + sizeof (info.tcpi_bytes_received))
        return -1;

    return (std::int64_t) info.tcpi_bytes_received;
}

// A decimal Content-Length that fits; nothing for anything else.
std::optional<std::int64_t> readContentLength (const std::string& text)
{
    constexpr std::size_t longestReadable = 18;

    if (text.empty() || text.size() > longestReadable
        || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;

    return (std::int64_t) std::stoll (text);
}
} // namespace

long long wholeSeconds (std::chrono::milliseconds span)
{
    return (long long) std::chrono::duration_cast<std::chrono::seconds> (span).count();
}

void ArrivalWatch::start (TransferClock::time_point now)
{
    if (started)
        return;

    started = true;
    lastArrival = now;
    samples.assign (1, { now, total });
}

void ArrivalWatch::arrived (std::int64_t bytes, TransferClock::time_point now)
{
    if (bytes <= 0)
        return;

    total += bytes;
    lastArrival = now;
}

std::chrono::milliseconds ArrivalWatch::check (TransferClock::time_point now)
{
    using std::chrono::milliseconds;

    if (! started)
        return milliseconds::max();

    const auto quiet = now - lastArrival;

    if (quiet >= limits.stallTimeout)
        throw ClientError (fmt::format ("Operation timed out: no data received for {} seconds", wholeSeconds (limits.stallTimeout)));

    samples.emplace_back (now, total);

    // The oldest sample kept is the last one at least speedFloorTime old.
    while (samples.size() > 1 && now - samples[1].first >= limits.speedFloorTime)
        samples.pop_front();

    const auto& [since, bytesThen] = samples.front();

    if (now - since >= limits.speedFloorTime)
    {
        const auto span = std::chrono::duration<double> (now - since).count();

        belowFloor = (double) (total - bytesThen) < (double) limits.speedFloor * span;

        if (belowFloor)
            throw ClientError (fmt::format ("Operation too slow: fewer than {} bytes per second for {} seconds",
                                            limits.speedFloor, wholeSeconds (limits.speedFloorTime)));
    }

    return std::chrono::duration_cast<milliseconds> (limits.stallTimeout - quiet) + milliseconds (1);
}

void TransferCallbacks::takeArrivals()
{
    for (auto& [socket, seen] : sockets)
    {
        const auto received = bytesReceivedOn (socket);

        if (received > seen)
            socketBytes += received - seen;

        // A closed socket's number may already belong to another one.
        seen = received;
    }

    const auto now = TransferClock::now();
    watch.arrived (std::max (socketBytes, callbackBytes) - arrivedSoFar, now);
    arrivedSoFar = std::max (arrivedSoFar, std::max (socketBytes, callbackBytes));
}

void TransferCallbacks::deliverHead()
{
    if (headDelivered)
        return;

    headDelivered = true;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &head.status);

    if (unreadableLength)
        throw ServerError (fmt::format ("server sent an unreadable Content-Length `{}`", *unreadableLength));

    (*onHead) (head);
}

// The head ends with an empty line. It is the final answer's unless it
// is an interim one (1xx) or a redirect curl is about to follow.
void TransferCallbacks::endOfHead()
{
    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);

    if (status / 100 == 1 || (status / 100 == 3 && hasLocation))
        return;

    deliverHead();
}

void TransferCallbacks::takeHeaderLine (const std::string& line)
{
    // Every answer (an interim one, a redirect, the final one) starts
    // with its status line: only the last answer's fields count.
    if (line.rfind ("HTTP/", 0) == 0)
    {
        head = {};
        hasLocation = false;
        unreadableLength.reset();
        return;
    }

    if (line == "\r\n" || line == "\n")
    {
        endOfHead();
        return;
    }

    const auto colon = line.find (':');

    if (colon == std::string::npos)
        return;

    const auto name = lowerCase (line.substr (0, colon));
    const auto value = trimmed (line.substr (colon + 1));

    if (name == "etag")
        head.etag = value;
    else if (name == "last-modified")
        head.lastModified = value;
    else if (name == "content-range")
        head.contentRange = value;
    else if (name == "location")
        hasLocation = true;
    else if (name == "retry-after")
        head.retryAfter = parseRetryAfter (value, std::chrono::system_clock::now());
    else if (isDigestField (name))
        head.digestFields.emplace_back (name, value);
    else if (name == "content-length")
    {
        const auto length = readContentLength (value);

        if (! length || (head.contentLength >= 0 && *length != head.contentLength))
            unreadableLength = value;
        else
            head.contentLength = *length;
    }
}

size_t TransferCallbacks::onHeaderLine (char* data, size_t size, size_t count, void* user)
{
    auto& self = *static_cast<TransferCallbacks*> (user);
    self.callbackBytes += (std::int64_t) (size * count);

    try
    {
        self.takeHeaderLine (std::string (data, size * count));
        return size * count;
    }
    catch (...)
    {
        self.failure = std::current_exception();
        return 0;
    }
}

size_t TransferCallbacks::onBodyPiece (char* data, size_t size, size_t count, void* user)
{
    auto& self = *static_cast<TransferCallbacks*> (user);
    self.callbackBytes += (std::int64_t) (size * count);

    // The body of a redirect being followed is not the answer's.
    if (! self.headDelivered)
        return size * count;

    try
    {
        (*self.onBody) (data, size * count);
        return size * count;
    }
    catch (...)
    {
        self.failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

// Runs once a connection stands, before the request goes out: from here
// on the limits on arrivals apply (the connect time-out before).
int TransferCallbacks::onConnected (void* user, char*, char*, int, int)
{
    static_cast<TransferCallbacks*> (user)->watch.start (TransferClock::now());
    return CURL_PREREQFUNC_OK;
}

// The sockets are opened here so that they are ours to count and closed
// on exec, whatever a child process is started meanwhile. curl closes
// them itself: a connection kept in a shared cache outlives this transfer
// and its callbacks, so nothing of ours may be called when it closes.
curl_socket_t TransferCallbacks::onOpenSocket (void* user, curlsocktype, curl_sockaddr* address)
{
    auto& self = *static_cast<TransferCallbacks*> (user);
    const auto socket = ::socket (address->family, address->socktype | SOCK_CLOEXEC, address->protocol);

    if (socket >= 0)
        self.sockets[socket] = 0;

    return socket >= 0 ? socket : CURL_SOCKET_BAD;
}

