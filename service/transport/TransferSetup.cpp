#include "service/transport/TransferSetup.h"

#include "errors/Errors.h"
#include "service/transport/ConnectionCache.h"
#include "service/transport/DesktopProxy.h"
#include "service/transport/NameLookups.h"
#include "service/transport/TransferCallbacks.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace
{
constexpr long redirectLimit = 5;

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
    UrlHandle url (curl_url());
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

// The program's transport rules and the callbacks, on a new handle.
void setTransportOptions (CURL* handle, PreparedTransfer& prepared, const std::string& address, const TransferLimits& limits,
                          TransferCallbacks& callbacks)
{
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
    curl_easy_setopt (handle, CURLOPT_BUFFERSIZE, transferBufferSize);
    curl_easy_setopt (handle, CURLOPT_ERRORBUFFER, prepared.errorText);
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, prepared.requestHeaders.get());
    // A proxy's answer to CONNECT is not the server's: only the server's head
    // reaches the callbacks, and a refused tunnel fails with curl's reason.
    curl_easy_setopt (handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, &TransferCallbacks::onHeaderLine);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, &TransferCallbacks::onBodyPiece);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_PREREQFUNCTION, &TransferCallbacks::onConnected);
    curl_easy_setopt (handle, CURLOPT_PREREQDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_OPENSOCKETFUNCTION, &TransferCallbacks::onOpenSocket);
    curl_easy_setopt (handle, CURLOPT_OPENSOCKETDATA, &callbacks);
}

// Both families are asked at once here, so that a resolver that drops one
// family's questions costs a moment instead of its own time-out; libcurl
// connects to the addresses as if it had found them, racing the families.
// They come out of the connect time-out, as libcurl's look-ups do.
void lookUpNamesAhead (CURL* handle, PreparedTransfer& prepared, const AsyncControlBlock& control, const std::string& address,
                       const std::string& proxy, const TransferLimits& limits, const ConnectionCache* connections,
                       const TransferIdleHandler& onIdle)
{
    NameLookups ownLookups;
    auto& lookups = connections != nullptr ? connections->nameLookups() : ownLookups;
    const auto lookUpsStarted = std::chrono::steady_clock::now();
    auto connectTimeLeft = [&]
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - lookUpsStarted);
        return std::max (std::chrono::milliseconds (1), limits.connectTimeout - spent);
    };

    for (const auto& endpoint : endpointsToLookUp (address, proxy))
    {
        const auto found = lookups.lookUp (control, endpoint.host, connectTimeLeft(), onIdle);

        if (found.empty())
            throw ClientError (fmt::format ("Could not resolve {}: {}", endpoint.isProxy ? "proxy" : "host", endpoint.host),
                               { endpoint.isProxy ? FailureKind::proxy : FailureKind::cannotReach });

        prepared.resolveList.reset (curl_slist_append (prepared.resolveList.release(), curlResolveEntry (endpoint.host, endpoint.port, found).c_str()));
    }

    if (prepared.resolveList != nullptr)
    {
        curl_easy_setopt (handle, CURLOPT_RESOLVE, prepared.resolveList.get());
        curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) connectTimeLeft().count());
    }
}
} // namespace

void prepareTransfer (PreparedTransfer& prepared,
                      const AsyncControlBlock& control,
                      const std::string& address,
                      const std::vector<std::string>& requestHeaders,
                      const TransferLimits& limits,
                      const ConnectionCache* connections,
                      TransferCallbacks& callbacks,
                      const TransferIdleHandler& onIdle)
{
    for (const auto& header : requestHeaders)
        prepared.requestHeaders.reset (curl_slist_append (prepared.requestHeaders.release(), header.c_str()));

    prepared.easy.reset (curl_easy_init());
    prepared.multi.reset (curl_multi_init());

    if (prepared.easy == nullptr || prepared.multi == nullptr)
        throw ClientError ("the transfer could not be set up");

    callbacks.easy = prepared.easy.get();
    auto* handle = prepared.easy.get();

    setTransportOptions (handle, prepared, address, limits, callbacks);

    // Redirects keep the proxy chosen for the first address.
    const auto proxy = desktopProxyFor (control, address, limits.connectTimeout);
    prepared.throughProxy = proxy.has_value() || environmentProxyServes (address);

    if (proxy)
        curl_easy_setopt (handle, CURLOPT_PROXY, proxy->c_str());

    if (connections != nullptr)
        connections->shareWith (handle);

    lookUpNamesAhead (handle, prepared, control, address, proxy ? *proxy : environmentProxyFor (address).value_or (""), limits,
                      connections, onIdle);
}
