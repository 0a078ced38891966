#pragma once

#include "async/AsyncControlBlock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The addresses one host name has, by family, as text.
struct HostAddresses
{
    std::vector<std::string> ipv6;
    std::vector<std::string> ipv4;

    bool empty() const { return ipv6.empty() && ipv4.empty(); }
};

// What the two questions of one look-up have brought so far: nothing while a
// family has not answered, its addresses (perhaps none) once it has.
struct LookupProgress
{
    std::optional<std::vector<std::string>> ipv6;
    std::optional<std::vector<std::string>> ipv4;
    // When the first family to answer with an address did.
    std::optional<std::chrono::steady_clock::time_point> firstAddressesAt;
};

// How long a look-up waits for the other family once one has given addresses.
// A resolver that drops one family's questions costs this instead of its own
// time-out, and one that answers both in time gives the connection a choice.
inline constexpr std::chrono::milliseconds resolutionDelay { 50 };

enum class LookupStep
{
    wait,
    useAddresses,
    fail,
};

// Whether a look-up is done at now: both families answered, or one has given
// addresses at least resolutionDelay ago; it fails when both answered none.
LookupStep nextLookupStep (const LookupProgress& progress, std::chrono::steady_clock::time_point now);

// "+host:port:addresses" for CURLOPT_RESOLVE: IPv6 and IPv4 taken in turn,
// IPv6 first, so that a connection that tries both finds either early; the
// entry ages like a look-up of curl's own.
std::string curlResolveEntry (const std::string& host, long port, const HostAddresses& addresses);

// Whether host must be looked up at all: not for an address written out, nor
// for the names libcurl answers itself (localhost), nor for one that is not
// plain ASCII, which libcurl converts before it asks.
bool hostNeedsLookup (const std::string& host);

// Name look-ups that ask the system's resolver (getaddrinfo, so /etc/hosts,
// resolv.conf and every other source nsswitch.conf names) for IPv6 and IPv4
// separately, at once, each on a thread of its own. A question its resolver
// never answers keeps its thread until the resolver gives up; a look-up of a
// name already under way, or answered within the last minute, joins it
// instead of asking again. Any thread.
class NameLookups
{
public:
    NameLookups();
    ~NameLookups();

    NameLookups (const NameLookups&) = delete;
    NameLookups& operator= (const NameLookups&) = delete;

    // The addresses of host, waiting as nextLookupStep says; empty when it
    // has none. Calls onIdle (when set) at least every tenth of a second
    // while it waits. Throws TaskCancelledError after a cancel, ClientError
    // when no family has answered within limit.
    HostAddresses lookUp (const AsyncControlBlock& control,
                          const std::string& host,
                          std::chrono::milliseconds limit,
                          const std::function<void()>& onIdle = {});

private:
    struct Pending;
    std::shared_ptr<Pending> pendingFor (const std::string& host);

    std::mutex lock;
    std::map<std::string, std::shared_ptr<Pending>> recent;
};
