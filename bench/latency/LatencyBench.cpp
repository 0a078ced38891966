// How soon the update info and the download's first byte arrive over a link
// with latency: a relay on loopback delays every byte by the same time in each
// direction. Alternately, the service's two requests and the download each
// over a connection of their own (as before the connection cache), and as the
// program makes them: fetchUpdateInfo, then the download link fetched as the
// download job does, both with the session's one cache. Prints medians in
// round trips beside the floor: one connection set-up (TCP, and TLS 1.3 on
// https) plus one round trip per request. The link is on the service's own
// server here; a link on another server needs a set-up of its own.
//
//   bench_latency [runs] [one-way delay in ms]     (default 5 and 50)
//
// The https half needs a mount namespace (root) to let the system's
// certificate store trust a certificate made for the run; without it, it is
// skipped with the reason.

#include "DelayRelay.h"

#include "async/AsyncControlBlock.h"
#include "service/transport/ConnectionCache.h"
#include "service/transport/HttpTransfer.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateInfo.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::size_t installerSize = 65536;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void serveService (httplib::Server& server, const std::string& linkBase)
{
    server.Get ("/api/version", [] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content (R"({"latestVersionNumber": 10203, "latestVersionString": "1.2.3", "minEditorVersion": 10000})",
                              "application/json");
    });
    server.Get ("/api/link", [linkBase] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content ("{\"downloadLinks\": [\"" + linkBase + "/files/installer.run\"], \"totalSize\": "
                                  + std::to_string (installerSize) + "}",
                              "application/json");
    });
    server.Get ("/files/installer.run", [] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content (std::string (installerSize, 'k'), "application/octet-stream");
    });
}

// Time from start to the first body byte of address, as the download job asks it.
double firstByteOf (const AsyncControlBlock& control, const std::string& address, Clock::time_point start,
                    const ConnectionCache* connections)
{
    double firstByte = -1;
    HttpTransfer transfer (control, address);

    if (connections != nullptr)
        transfer.shareConnections (*connections);

    transfer.perform ([] (const ResponseHead&) {},
                      [&] (const char*, std::size_t)
                      {
                          if (firstByte < 0)
                              firstByte = millisecondsSince (start);
                      });
    return firstByte;
}

struct Timing
{
    double infoReady = 0;
    double firstByte = 0;
    int connections = 0;
};

Timing timeOnce (bool shared, const DelayRelay& relay, const std::string& base, const ServiceEndpoints& endpoints)
{
    const AsyncControlBlock control;
    const auto before = relay.connections();
    const auto start = Clock::now();
    std::string link;
    std::optional<ConnectionCache> connections;

    if (shared)
    {
        link = fetchUpdateInfo (endpoints, control, &connections.emplace())->downloadLink;
    }
    else
    {
        httpGetText (control, base + "/api/version?product=KestruneEditor&platform=linux");
        httpGetText (control, base + "/api/link?product=KestruneEditor&platform=linux");
        link = base + "/files/installer.run";
    }

    Timing timing;
    timing.infoReady = millisecondsSince (start);
    timing.firstByte = firstByteOf (control, link, start, connections ? &*connections : nullptr);
    timing.connections = relay.connections() - before;
    return timing;
}

void measure (const char* label, httplib::Server& server, const std::string& scheme, int runs,
              std::chrono::milliseconds oneWay, int handshakeTrips)
{
    const auto serverPort = server.bind_to_any_port ("127.0.0.1");
    std::thread serverThread ([&server] { server.listen_after_bind(); });

    while (! server.is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    DelayRelay relay (serverPort, oneWay);
    const auto base = scheme + "://127.0.0.1:" + std::to_string (relay.port());
    serveService (server, base);
    const ServiceEndpoints endpoints (base + "/api/version", base + "/api/link");

    std::vector<double> separateInfo, separateByte, sharedInfo, sharedByte;
    int separateConnections = 0, sharedConnections = 0;

    for (int run = 0; run < runs; ++run)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool shared = (turn == 0) == (run % 2 == 0);
            const auto timing = timeOnce (shared, relay, base, endpoints);
            (shared ? sharedInfo : separateInfo).push_back (timing.infoReady);
            (shared ? sharedByte : separateByte).push_back (timing.firstByte);
            (shared ? sharedConnections : separateConnections) = timing.connections;
        }
    }

    server.stop();
    serverThread.join();

    const auto roundTrip = 2.0 * (double) oneWay.count();
    const auto trips = [roundTrip] (double ms) { return ms / roundTrip; };
    std::printf ("%s, %lld ms each way (round trip %.0f ms), medians of %d:\n", label, (long long) oneWay.count(), roundTrip, runs);
    std::printf ("  %-34s %8s %8s   %8s %8s   %s\n", "", "info ms", "trips", "byte ms", "trips", "connections");
    std::printf ("  %-34s %8.1f %8.2f   %8.1f %8.2f   %d\n", "a connection per request (before)",
                 median (separateInfo), trips (median (separateInfo)), median (separateByte), trips (median (separateByte)),
                 separateConnections);
    std::printf ("  %-34s %8.1f %8.2f   %8.1f %8.2f   %d\n", "fetchUpdateInfo, then the download",
                 median (sharedInfo), trips (median (sharedInfo)), median (sharedByte), trips (median (sharedByte)),
                 sharedConnections);
    std::printf ("  %-34s %8.1f %8d   %8.1f %8d\n", "floor (one set-up, a trip each)",
                 roundTrip * (handshakeTrips + 2), handshakeTrips + 2, roundTrip * (handshakeTrips + 3), handshakeTrips + 3);
    std::fflush (stdout);
}

// Lets the system's store trust a certificate made for this run, inside a
// mount namespace of this process's own. Returns the reason when it cannot.
std::string trustOwnCertificate (const juce::File& folder, std::string& certificate, std::string& key)
{
    certificate = folder.getChildFile ("server.crt").getFullPathName().toStdString();
    key = folder.getChildFile ("server.key").getFullPathName().toStdString();
    const auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + certificate + "' >/dev/null 2>&1";

    if (std::system (command.c_str()) != 0)
        return "openssl could not make a certificate";

    if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no mount namespace of its own (run as root)";

    if (::mount (certificate.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr) != 0)
        return "cannot bind the certificate over the system's store";

    return {};
}
} // namespace

int main (int argc, char** argv)
{
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const std::chrono::milliseconds oneWay (argc > 2 ? std::max (1, std::atoi (argv[2])) : 50);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kestrune-bench-latency", "", false);
    folder.createDirectory();
    int status = 0;

    try
    {
        // Before any thread: a mount namespace is made for this thread alone otherwise.
        std::string certificate, key;
        const auto refusal = trustOwnCertificate (folder, certificate, key);

        httplib::Server plain;
        measure ("http", plain, "http", runs, oneWay, 1);

        if (refusal.empty())
        {
            httplib::SSLServer secure (certificate.c_str(), key.c_str());
            measure ("https", secure, "https", runs, oneWay, 2);
        }
        else
        {
            std::printf ("https skipped: %s\n", refusal.c_str());
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "bench_latency: %s\n", e.what());
        status = 1;
    }

    folder.deleteRecursively();
    return status;
}
