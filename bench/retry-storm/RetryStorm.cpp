// Simulates many copies of the program asking one service through an outage:
// every client first asks within the first second, every request fails until
// the service comes back, and from then on it answers at most `capacity`
// requests a second (in 10 ms slots); a request beyond that is refused at
// once, as a busy service's 503 without Retry-After would be. A refused or
// failed client waits and asks again until it is answered.
//
// Two runs with the same clients and chances: the program's own backoff
// (backoffDelay, with the retry number growing on every failure and the cap
// bounding it), and a fixed pause of 1 s between attempts. The program itself
// gives up after three retries and leaves the next try to the user; here each
// client simply keeps trying, the worst case for the service.
//
// Prints, for each: the peak request rate in any one second after the
// recovery against the capacity, the requests sent in all, and the times to
// be answered (median and 99th percentile, from the start).
//
//   bench_retry_storm [clients] [outage seconds] [capacity per second]    (default 10000 120 500)

#include "service/retry/RetryPolicy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace
{
using Millis = std::int64_t;

struct Figures
{
    std::int64_t peakAfterRecovery = 0;
    std::int64_t requests = 0;
    double medianSeconds = 0;
    double p99Seconds = 0;
};

using WaitFunction = std::function<Millis (int retry, double unitRandom)>;

Figures simulate (int clients, Millis outage, int capacityPerSecond, const WaitFunction& waitBeforeRetry)
{
    constexpr Millis slot = 10;
    const auto perSlot = std::max (1, capacityPerSecond / (int) (1000 / slot));

    std::mt19937_64 chances (20261213);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    struct Event
    {
        Millis time;
        int client;
        bool operator> (const Event& other) const { return time > other.time || (time == other.time && client > other.client); }
    };

    std::priority_queue<Event, std::vector<Event>, std::greater<>> pending;
    std::vector<int> failures ((std::size_t) clients, 0);
    std::vector<double> finished;
    std::map<Millis, int> servedInSlot;
    std::map<Millis, std::int64_t> requestsInSecond;
    Figures figures;

    for (int client = 0; client < clients; ++client)
        pending.push ({ (Millis) (unit (chances) * 1000.0), client });

    while (! pending.empty())
    {
        const auto [time, client] = pending.top();
        pending.pop();
        ++figures.requests;
        ++requestsInSecond[time / 1000];

        if (time >= outage && servedInSlot[time / slot] < perSlot)
        {
            ++servedInSlot[time / slot];
            finished.push_back ((double) time / 1000.0);
            continue;
        }

        const auto retry = ++failures[(std::size_t) client];
        pending.push ({ time + waitBeforeRetry (retry, unit (chances)), client });
    }

    for (const auto& [second, count] : requestsInSecond)
        if (second * 1000 >= outage)
            figures.peakAfterRecovery = std::max (figures.peakAfterRecovery, count);

    std::sort (finished.begin(), finished.end());
    figures.medianSeconds = finished[finished.size() / 2];
    figures.p99Seconds = finished[std::min (finished.size() - 1, finished.size() * 99 / 100)];
    return figures;
}

void print (const char* label, const Figures& figures, int capacity)
{
    std::printf ("%-28s peak after recovery %6lld req/s (capacity %d, %s)   requests %9lld   answered: median %6.1f s, p99 %6.1f s\n",
                 label, (long long) figures.peakAfterRecovery, capacity,
                 figures.peakAfterRecovery <= capacity ? "within" : "OVER",
                 (long long) figures.requests, figures.medianSeconds, figures.p99Seconds);
}
} // namespace

int main (int argc, char** argv)
{
    const auto clients = argc > 1 ? std::atoi (argv[1]) : 10000;
    const auto outageSeconds = argc > 2 ? std::atoi (argv[2]) : 120;
    const auto capacity = argc > 3 ? std::atoi (argv[3]) : 500;

    if (clients <= 0 || outageSeconds < 0 || capacity <= 0)
    {
        std::fprintf (stderr, "usage: bench_retry_storm [clients] [outage seconds] [capacity per second]\n");
        return 2;
    }

    const BackoffSettings settings;
    std::printf ("%d clients, an outage of %d s, then a service answering %d requests a second\n"
                 "backoff: full jitter, base %lld ms, cap %lld ms\n",
                 clients, outageSeconds, capacity, (long long) settings.base.count(), (long long) settings.cap.count());

    const auto outage = (Millis) outageSeconds * 1000;
    print ("program's backoff", simulate (clients, outage, capacity, [&] (int retry, double chance)
                                           { return (Millis) backoffDelay (retry, chance, settings).count(); }),
           capacity);
    print ("fixed 1 s pause", simulate (clients, outage, capacity, [] (int, double) { return (Millis) 1000; }), capacity);
    return 0;
}
