#include "service/transport/HttpTransfer.h"

#include "errors/Errors.h"
#include "platform/CurlLibrary.h"
#include "service/transport/ConnectionCache.h"
#include "service/transport/NameLookups.h"
#include "service/retry/RetryPolicy.h"
#include "service/transport/DesktopProxy.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr long redirectLimit = 5;
constexpr long longestPollMs = 100;

using Clock = std::chrono::steady_clock;

void initialiseCurlOnce()
{
    openCurlLibrary();
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string schemeOf (const std::string& address)
{
    const auto colon = address.find (':');
    return colon == std::string::npos ? std::string() : lowerCase (address.substr (0, colon));
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");

    if (first == std::string::npos)
        return {};

    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}

struct EasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct MultiDeleter
{
    void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
};

struct HeaderListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};

struct UrlDeleter
{
    void operator() (CURLU* url) const { curl_url_cleanup (url); }
};

struct CurlTextDeleter
{
    void operator() (char* text) const { curl_free (text); }
};

// A part of an address as curl reads it; empty when it has none.
std::string partOf (CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* text = nullptr;

    if (curl_url_get (url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return {};

    return std::unique_ptr<char, CurlTextDeleter> (text).get();
}

// A name the transfer connects to by itself: the server's, or a proxy's.
struct NamedEndpoint
{
    std::string host;
    long port = 0;
    bool isProxy = false;
};

std::optional<NamedEndpoint> endpointOf (const std::string& address, bool isProxy)
{
    std::unique_ptr<CURLU, UrlDeleter> url (curl_url());
    // Read as libcurl reads a proxy: a bare "host:port" is an http proxy.
    const auto flags = isProxy ? (unsigned int) (CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) : 0u;

    if (url == nullptr || curl_url_set (url.get(), CURLUPART_URL, address.c_str(), flags) != CURLUE_OK)
        return std::nullopt;

    NamedEndpoint endpoint { partOf (url.get(), CURLUPART_HOST), 0, isProxy };
    auto port = partOf (url.get(), CURLUPART_PORT, isProxy ? 0u : (unsigned int) CURLU_DEFAULT_PORT);

    // libcurl's own default ports for a proxy written without one.
    if (port.empty() && isProxy)
        port = lowerCase (partOf (url.get(), CURLUPART_SCHEME)) == "https" ? "443" : "1080";

    if (! hostNeedsLookup (endpoint.host) || port.empty())
        return std::nullopt;

    endpoint.port = std::stol (port);
    return endpoint;
}

// The names libcurl would look up for address: the proxy's when there is
// one, and the server's unless the proxy is given the name to look up.
std::vector<NamedEndpoint> endpointsToLookUp (const std::string& address, const std::string& proxy)
{
    std::vector<NamedEndpoint> endpoints;
    const auto proxyScheme = lowerCase (proxy.substr (0, proxy.find ("://")));

    if (! proxy.empty())
        if (auto endpoint = endpointOf (proxy, true))
            endpoints.push_back (*endpoint);

    if (proxy.empty() || proxyScheme == "socks4" || proxyScheme == "socks5")
        if (auto endpoint = endpointOf (address, false))
            endpoints.push_back (*endpoint);

    return endpoints;
}

long long wholeSeconds (std::chrono::milliseconds span)
{
    return (long long) std::chrono::duration_cast<std::chrono::seconds> (span).count();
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

// How fast bytes arrive: the stall limit and the speed floor.
class ArrivalWatch
{
public:
    explicit ArrivalWatch (const TransferLimits& limitsToUse) : limits (limitsToUse) {}

    // From the connection on, the limits apply (the connect time-out before).
    void start (Clock::time_point now)
    {
        if (started)
            return;

        started = true;
        lastArrival = now;
        samples.assign (1, { now, total });
    }

    void arrived (std::int64_t bytes, Clock::time_point now)
    {
        if (bytes <= 0)
            return;

        total += bytes;
        lastArrival = now;
    }

    // Throws ClientError when a limit is passed; else how long until one may be.
    std::chrono::milliseconds check (Clock::time_point now)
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

    bool fellBelowFloor() const { return belowFloor; }

private:
    const TransferLimits limits;
    bool started = false;
    bool belowFloor = false;
    std::int64_t total = 0;
    Clock::time_point lastArrival;
    std::deque<std::pair<Clock::time_point, std::int64_t>> samples;
};
} // namespace

namespace
{
FailureKind failureKindOfTransfer (CURLcode result, bool throughProxy)
{
    // By number: curl has far more codes than kinds, and any other is no answer.
    switch ((int) result)
    {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return FailureKind::proxy;
        // With a proxy in the way, the connection that failed was the proxy's
        // (or its tunnel to the server).
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return throughProxy ? FailureKind::proxy : FailureKind::cannotReach;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return FailureKind::secureConnection;
        default:
            return FailureKind::cannotReach;
    }
}
} // namespace

bool isAllowedTransferScheme (const std::string& address)
{
    const auto scheme = schemeOf (address);
    return (scheme == "https" || scheme == "http") && address.compare (scheme.size(), 3, "://") == 0;
}

// State the C callbacks share with perform(); they never let an exception
// through curl, but keep it for perform() to throw.
struct HttpTransfer::Callbacks
{
    explicit Callbacks (const TransferLimits& limits) : watch (limits) {}

    CURL* easy = nullptr;
    const HeadHandler* onHead = nullptr;
    const BodyHandler* onBody = nullptr;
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

    // Counts what arrived since the last look, by the sockets' own count
    // where the system gives it and by what curl handed over otherwise.
    void takeArrivals()
    {
        for (auto& [socket, seen] : sockets)
        {
            const auto received = bytesReceivedOn (socket);

            if (received > seen)
                socketBytes += received - seen;

            // A closed socket's number may already belong to another one.
            seen = received;
        }

        const auto now = Clock::now();
        watch.arrived (std::max (socketBytes, callbackBytes) - arrivedSoFar, now);
        arrivedSoFar = std::max (arrivedSoFar, std::max (socketBytes, callbackBytes));
    }

    void deliverHead()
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
    void endOfHead()
    {
        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);

        if (status / 100 == 1 || (status / 100 == 3 && hasLocation))
            return;

        deliverHead();
    }

    void takeHeaderLine (const std::string& line)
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

    static size_t onHeaderLine (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Callbacks*> (user);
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

    static size_t onBodyPiece (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Callbacks*> (user);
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
    static int onConnected (void* user, char*, char*, int, int)
    {
        static_cast<Callbacks*> (user)->watch.start (Clock::now());
        return CURL_PREREQFUNC_OK;
    }

    // The sockets are opened here so that they are ours to count and closed
    // on exec, whatever a child process is started meanwhile. curl closes
    // them itself: a connection kept in a shared cache outlives this transfer
    // and its callbacks, so nothing of ours may be called when it closes.
    static curl_socket_t onOpenSocket (void* user, curlsocktype, curl_sockaddr* address)
    {
        auto& self = *static_cast<Callbacks*> (user);
        const auto socket = ::socket (address->family, address->socktype | SOCK_CLOEXEC, address->protocol);

        if (socket >= 0)
            self.sockets[socket] = 0;

        return socket >= 0 ? socket : CURL_SOCKET_BAD;
    }

private:
    std::int64_t arrivedSoFar = 0;
};

HttpTransfer::HttpTransfer (const AsyncControlBlock& controlToUse,
                            std::string addressToGet,
                            std::vector<std::string> headersToSend,
                            TransferLimits limitsToUse)
    : control (controlToUse),
      address (std::move (addressToGet)),
      requestHeaders (std::move (headersToSend)),
      limits (limitsToUse)
{
    if (! isAllowedTransferScheme (address))
        throw ServerError (fmt::format ("refused the address `{}`: only https and http are allowed", address));

    // Read as curl will read it, so that an address that can never work
    // fails here once instead of as a network failure on every attempt.
    openCurlLibrary();
    std::unique_ptr<CURLU, UrlDeleter> url (curl_url());

    if (url == nullptr)
        throw ClientError ("the transfer could not be set up");

    if (const auto problem = curl_url_set (url.get(), CURLUPART_URL, address.c_str(), 0); problem != CURLUE_OK)
        throw ServerError (fmt::format ("refused the address `{}`: {}", address, curl_url_strerror (problem)));
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::perform (const HeadHandler& onHead, const BodyHandler& onBody, const IdleHandler& onIdle)
{
    belowSpeedFloor = false;
    control.throwIfCancelled();
    initialiseCurlOnce();

    // Declared before the handles, so that they outlive curl's clean-up.
    char errorText[CURL_ERROR_SIZE] = {};
    Callbacks callbacks (limits);
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;

    for (const auto& header : requestHeaders)
        headerList.reset (curl_slist_append (headerList.release(), header.c_str()));

    std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());

    if (easy == nullptr || multi == nullptr)
        throw ClientError ("the transfer could not be set up");

    callbacks.easy = easy.get();
    callbacks.onHead = &onHead;
    callbacks.onBody = &onBody;
    auto* handle = easy.get();

    curl_easy_setopt (handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "https,http");
    // A secure link stays secure through its redirects.
    curl_easy_setopt (handle, CURLOPT_REDIR_PROTOCOLS_STR, schemeOf (address) == "https" ? "https" : "https,http");
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (handle, CURLOPT_MAXREDIRS, redirectLimit);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeout.count());
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    // A cancelled look-up is left to finish on its own instead of being waited for.
    curl_easy_setopt (handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt (handle, CURLOPT_BUFFERSIZE, downloadBufferSize);
    curl_easy_setopt (handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headerList.get());
    // A proxy's answer to CONNECT is not the server's: only the server's head
    // reaches the callbacks, and a refused tunnel fails with curl's reason.
    curl_easy_setopt (handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, &Callbacks::onHeaderLine);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, &Callbacks::onBodyPiece);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_PREREQFUNCTION, &Callbacks::onConnected);
    curl_easy_setopt (handle, CURLOPT_PREREQDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_OPENSOCKETFUNCTION, &Callbacks::onOpenSocket);
    curl_easy_setopt (handle, CURLOPT_OPENSOCKETDATA, &callbacks);

    // Redirects keep the proxy chosen for the first address.
    const auto proxy = desktopProxyFor (control, address, limits.connectTimeout);
    const auto throughProxy = proxy.has_value() || environmentProxyServes (address);

    if (proxy)
        curl_easy_setopt (handle, CURLOPT_PROXY, proxy->c_str());

    if (connections != nullptr)
        connections->shareWith (handle);

    // Both families are asked at once here, so that a resolver that drops
    // one family's questions costs a moment instead of its own time-out;
    // libcurl connects to the addresses as if it had found them, racing the
    // families. They come out of the connect time-out, as libcurl's look-ups do.
    std::unique_ptr<curl_slist, HeaderListDeleter> resolveList;
    NameLookups ownLookups;
    auto& lookups = connections != nullptr ? connections->nameLookups() : ownLookups;
    const auto lookUpsStarted = Clock::now();
    auto connectTimeLeft = [&]
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - lookUpsStarted);
        return std::max (std::chrono::milliseconds (1), limits.connectTimeout - spent);
    };

    for (const auto& endpoint : endpointsToLookUp (address, proxy ? *proxy : environmentProxyFor (address).value_or ("")))
    {
        const auto found = lookups.lookUp (control, endpoint.host, connectTimeLeft(), onIdle);

        if (found.empty())
            throw ClientError (fmt::format ("Could not resolve {}: {}", endpoint.isProxy ? "proxy" : "host", endpoint.host),
                               { endpoint.isProxy ? FailureKind::proxy : FailureKind::cannotReach });

        resolveList.reset (curl_slist_append (resolveList.release(), curlResolveEntry (endpoint.host, endpoint.port, found).c_str()));
    }

    if (resolveList != nullptr)
    {
        curl_easy_setopt (handle, CURLOPT_RESOLVE, resolveList.get());
        curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) connectTimeLeft().count());
    }

    curl_multi_add_handle (multi.get(), handle);

    CURLcode result = CURLE_OK;
    const auto started = Clock::now();

    {
        // The cancelling thread only wakes the poll below; this thread sees
        // the flag and ends the transfer itself.
        ScopedInterruption interruption (control, [m = multi.get()] { curl_multi_wakeup (m); });

        for (;;)
        {
            if (control.isCancelled())
                break;

            int running = 0;
            curl_multi_perform (multi.get(), &running);

            if (callbacks.failure != nullptr)
                break;

            auto waitMs = longestPollMs;

            try
            {
                if (onIdle)
                    onIdle();

                if (running == 0)
                {
                    int queued = 0;

                    while (auto* message = curl_multi_info_read (multi.get(), &queued))
                        if (message->msg == CURLMSG_DONE)
                            result = message->data.result;

                    break;
                }

                const auto now = Clock::now();
                callbacks.takeArrivals();
                const auto untilLimit = callbacks.watch.check (now);

                if (limits.deadline.count() > 0 && now - started >= limits.deadline)
                    throw ClientError (fmt::format ("Operation timed out: no complete answer within {} seconds",
                                                    wholeSeconds (limits.deadline)));

                waitMs = (long) std::min<long long> (waitMs, untilLimit.count());
            }
            catch (...)
            {
                callbacks.failure = std::current_exception();
                break;
            }

            curl_multi_poll (multi.get(), nullptr, 0, (int) waitMs, nullptr);
        }
    }

    curl_multi_remove_handle (multi.get(), handle);
    belowSpeedFloor = callbacks.watch.fellBelowFloor();

    control.throwIfCancelled();

    if (callbacks.failure != nullptr)
        std::rethrow_exception (callbacks.failure);

    if (result != CURLE_OK)
    {
        const std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror (result);

        // The address itself was read before the start, so these come from a redirect.
        if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_URL_MALFORMAT)
            throw ServerError (fmt::format ("refused to follow the server's redirect: {}", reason));

        // An answer no HTTP reader can take (a Content-Length that is no
        // number, a broken status line) will not change on another attempt.
        if (result == CURLE_WEIRD_SERVER_REPLY)
            throw ServerError (fmt::format ("server sent an unreadable answer: {}", reason));

        long tunnelStatus = 0;
        curl_easy_getinfo (handle, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
        const auto refusedTunnel = tunnelStatus != 0 && tunnelStatus / 100 != 2;

        throw ClientError (reason, { failureKindOfTransfer (result, throughProxy || refusedTunnel) });
    }

    callbacks.deliverHead();
}
