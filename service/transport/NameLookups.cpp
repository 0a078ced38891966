/*
 * Resolves a host name into IPv6 and IPv4 addresses without letting a slow resolver block the
 * caller past its limit. A look-up joins a recent entry for the name or starts a detached thread
 * per family; the threads store their answers in a shared Pending and signal it. The waiting
 * caller re-reads that state on each wake and lets nextLookupStep decide whether to go on. The map
 * of entries and each Pending have locks of their own, and the map's lock is taken first where
 * both are held.
 */
#include "service/transport/NameLookups.h"

#include "errors/Errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Answers older than this are asked for again; libcurl keeps its own as long.
constexpr std::chrono::seconds answerLifetime { 60 };
constexpr std::chrono::milliseconds longestWait { 100 };

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// A resolver error gives the same empty list as a name without addresses, so callers cannot tell
// the two apart. The resolver's order is kept and repeated addresses are dropped.
std::vector<std::string> addressesOf (const std::string& host, int family)
{
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;

    if (::getaddrinfo (host.c_str(), nullptr, &hints, &found) != 0)
        return {};

    std::vector<std::string> addresses;

    for (auto* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = entry->ai_family == AF_INET6
                              ? (const void*) &reinterpret_cast<const sockaddr_in6*> (entry->ai_addr)->sin6_addr
                              : (const void*) &reinterpret_cast<const sockaddr_in*> (entry->ai_addr)->sin_addr;

        if (entry->ai_family == family && ::inet_ntop (family, raw, text, sizeof (text)) != nullptr
            && std::find (addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back (text);
    }

    ::freeaddrinfo (found);
    return addresses;
}

// As libcurl does: no IPv6 question where no IPv6 socket can be made.
bool systemHasIpv6()
{
    static const bool has = []
    {
        const auto fd = ::socket (AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        ::close (fd);
        return true;
    }();

    return has;
}
} // namespace

// With IPv4 addresses at 20 ms and IPv6 silent, this says wait until 70 ms and useAddresses from
// then on. An empty answer from one family alone never ends the wait, since firstAddressesAt is
// then unset.
LookupStep nextLookupStep (const LookupProgress& progress, Clock::time_point now)
{
    if (progress.ipv6 && progress.ipv4)
        return progress.ipv6->empty() && progress.ipv4->empty() ? LookupStep::fail : LookupStep::useAddresses;

    if (progress.firstAddressesAt && now - *progress.firstAddressesAt >= resolutionDelay)
        return LookupStep::useAddresses;

    return LookupStep::wait;
}

std::string curlResolveEntry (const std::string& host, long port, const HostAddresses& addresses)
{
    auto entry = fmt::format ("+{}:{}:", host, port);
    const auto longest = std::max (addresses.ipv6.size(), addresses.ipv4.size());
    auto first = true;

    auto add = [&] (const std::string& text)
    {
        entry += first ? text : "," + text;
        first = false;
    };

    // Lists of unequal length are fine: IPv6 {a, b} and IPv4 {c} for port 443 give
    // "+host:443:[a],c,[b]".
    for (std::size_t i = 0; i < longest; ++i)
    {
        if (i < addresses.ipv6.size())
            add ("[" + addresses.ipv6[i] + "]");

        if (i < addresses.ipv4.size())
            add (addresses.ipv4[i]);
    }

    return entry;
}

bool hostNeedsLookup (const std::string& host)
{
    in_addr ipv4 {};
    const auto name = lowerCase (host);
    const std::string localSuffix = ".localhost";

    // A leading bracket marks an IPv6 address as a URL writes it.
    if (name.empty() || name.front() == '[' || ::inet_pton (AF_INET, name.c_str(), &ipv4) == 1)
        return false;

    if (name == "localhost"
        || (name.size() > localSuffix.size() && name.compare (name.size() - localSuffix.size(), localSuffix.size(), localSuffix) == 0))
        return false;

    return std::all_of (name.begin(), name.end(), [] (unsigned char c) { return c > ' ' && c < 0x7f; });
}

// One look-up; its threads hold it for as long as they run, so it outlives
// whoever gave up waiting for it.
struct NameLookups::Pending
{
    std::mutex lock;
    std::condition_variable changed;
    LookupProgress progress;
    // Raised under the lock by every answer and wake, so that a waiter can tell a real change from
    // a spurious wake-up.
    std::uint64_t changes = 0;
    Clock::time_point startedAt = Clock::now();

    void answer (bool ipv6, std::vector<std::string> addresses)
    {
        {
            std::lock_guard<std::mutex> guard (lock);

            if (! addresses.empty() && ! progress.firstAddressesAt)
                progress.firstAddressesAt = Clock::now();

            (ipv6 ? progress.ipv6 : progress.ipv4) = std::move (addresses);
            ++changes;
        }

        changed.notify_all();
    }

    void wake()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            ++changes;
        }

        changed.notify_all();
    }

    // False while either family is still unanswered, so a look-up under way is joined rather than
    // started again.
    bool failed()
    {
        std::lock_guard<std::mutex> guard (lock);
        return progress.ipv6 && progress.ipv4 && progress.ipv6->empty() && progress.ipv4->empty();
    }
};

NameLookups::NameLookups() = default;
NameLookups::~NameLookups() = default;

std::shared_ptr<NameLookups::Pending> NameLookups::pendingFor (const std::string& host)
{
    const auto key = lowerCase (host);
    std::lock_guard<std::mutex> guard (lock);
    const auto now = Clock::now();

    // Age counts from the start of the look-up, not from its answer. Erasing an entry does not
    // disturb its waiters or threads, which hold the Pending themselves.
    for (auto it = recent.begin(); it != recent.end();)
        it = now - it->second->startedAt >= answerLifetime ? recent.erase (it) : std::next (it);

    // A name that has no address is asked again next time: it may be a
    // moment's failure of the network.
    if (const auto it = recent.find (key); it != recent.end() && ! it->second->failed())
        return it->second;

    auto pending = std::make_shared<Pending>();

    // An empty IPv6 answer is entered in advance, so the IPv4 answer alone settles the look-up. No
    // lock is needed, as no other thread has this Pending yet.
    if (! systemHasIpv6())
        pending->progress.ipv6.emplace();

    for (const auto ipv6 : { true, false })
        if (! (ipv6 && pending->progress.ipv6))
            std::thread ([pending, key, ipv6] { pending->answer (ipv6, addressesOf (key, ipv6 ? AF_INET6 : AF_INET)); }).detach();

    recent[key] = pending;
    return pending;
}

HostAddresses NameLookups::lookUp (const AsyncControlBlock& control,
                                   const std::string& host,
                                   std::chrono::milliseconds limit,
                                   const std::function<void()>& onIdle)
{
    control.throwIfCancelled();
    const auto pending = pendingFor (host);
    const auto giveUpAt = Clock::now() + limit;
    std::optional<LookupProgress> settled;

    {
        // Made before the lock is taken and gone after it is left: a cancel
        // that has already come runs the wake at once, on this thread.
        ScopedInterruption interruption (control, [pending] { pending->wake(); });

        while (! control.isCancelled())
        {
            std::uint64_t seen = 0;
            auto wakeAt = giveUpAt;

            {
                std::lock_guard<std::mutex> guard (pending->lock);
                const auto now = Clock::now();

                // Checked before the limit, so an answer that is ready just as the time runs out
                // is still used.
                if (nextLookupStep (pending->progress, now) != LookupStep::wait)
                {
                    // Copied, not moved: other callers may be reading the same Pending.
                    settled = pending->progress;
                    break;
                }

                if (now >= giveUpAt)
                    break;

                // Read under the same lock as the progress above. An answer that comes while
                // onIdle runs changes the count, so the wait below returns at once instead of
                // missing it.
                seen = pending->changes;

                if (pending->progress.firstAddressesAt)
                    wakeAt = std::min (wakeAt, *pending->progress.firstAddressesAt + resolutionDelay);
            }

            // Called without the lock, so a slow handler does not hold up the threads that bring
            // answers.
            if (onIdle)
                onIdle();

            std::unique_lock<std::mutex> guard (pending->lock);
            pending->changed.wait_until (guard, std::min (wakeAt, Clock::now() + longestWait),
                                         [&] { return pending->changes != seen; });
        }
    }

    control.throwIfCancelled();

    if (! settled)
        throw ClientError (fmt::format ("Resolving timed out after {} milliseconds", limit.count()));

    // A look-up that settled as failed also arrives here and returns both lists empty; only
    // running out of time throws.
    HostAddresses addresses;

    if (settled->ipv6)
        addresses.ipv6 = std::move (*settled->ipv6);

    if (settled->ipv4)
        addresses.ipv4 = std::move (*settled->ipv4);

    return addresses;
}
