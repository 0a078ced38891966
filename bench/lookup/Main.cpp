// The time from the start of a request by name to its arrival at a local
// server, for the program's transport (httpGetText, each request with nothing
// looked up before) and for `curl` with the system's resolver; prints the
// median of each and the ratios. Resolvers: one that never answers AAAA
// questions, one that answers both families, and one whose IPv6 address lies
// behind a link whose far end never answers (the connection waits for a
// neighbour that is not there, as over a black-holed IPv6 route), so that the
// request arrives over IPv4 once the connection has tried IPv6 long enough.
// A request to an address written out shows what each costs without a
// look-up (for curl, mostly the start of its process).
//
// It runs in a mount and network namespace of its own (root, or a user who
// may make them): loopback only, and a resolv.conf naming a stub resolver of
// its own, with the C library's default time-outs; `ip` makes the link.
// Nothing outside changes.
//
//   bench_lookup [rounds]    (default 3; curl's rounds with AAAA dropped take
//                             the resolver's time-out each)

#include "service/updates/UpdateInfo.h"
#include "support/StubResolver.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

bool bringLoopbackUp()
{
    const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    const auto ok = fd >= 0 && ::ioctl (fd, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ::ioctl (fd, SIOCSIFFLAGS, &request) == 0);
    ::close (fd);
    return ok;
}

bool bindText (const juce::File& folder, const char* name, const char* text, const char* target)
{
    const auto file = folder.getChildFile (name);
    return file.replaceWithText (text, false, false, "\n")
           && ::mount (file.getFullPathName().toRawUTF8(), target, nullptr, MS_BIND, nullptr) == 0;
}

// A private mount and network namespace whose only resolver is the stub.
bool isolate (const juce::File& folder)
{
    return ::unshare (CLONE_NEWNS | CLONE_NEWNET) == 0
           && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && bringLoopbackUp()
           && bindText (folder, "resolv.conf", "nameserver 127.0.0.53\n", "/etc/resolv.conf")
           && bindText (folder, "hosts", "127.0.0.1 localhost\n::1 localhost\n", "/etc/hosts")
           && bindText (folder, "nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf")
           && std::system ("ip link add v6hole type veth peer name v6peer && ip link set v6hole up"
                           " && ip link set v6peer up && ip -6 address add 2001:db8::2/64 dev v6hole nodad") == 0;
}

// Seconds from started until the server saw the request; nothing when the request failed.
class ArrivalClock
{
public:
    void reset() { arrived = false; }

    void arrive()
    {
        if (! arrived.exchange (true))
            arrivedAt = Clock::now();
    }

    std::optional<double> secondsSince (Clock::time_point started) const
    {
        if (! arrived)
            return std::nullopt;

        return std::chrono::duration<double> (arrivedAt - started).count();
    }

private:
    std::atomic<bool> arrived { false };
    Clock::time_point arrivedAt;
};

std::optional<double> timeProgram (ArrivalClock& arrival, const std::string& url)
{
    arrival.reset();
    AsyncControlBlock control;
    const auto started = Clock::now();

    try
    {
        httpGetText (control, url);
    }
    catch (const std::exception& e)
    {
        std::printf ("  the program's request failed: %s\n", e.what());
        return std::nullopt;
    }

    return arrival.secondsSince (started);
}

std::optional<double> timeCurl (ArrivalClock& arrival, const std::string& url)
{
    arrival.reset();
    std::vector<std::string> arguments { "curl", "--silent", "--output", "/dev/null", "--max-time", "60", url };
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    pid_t pid = 0;
    const auto started = Clock::now();

    if (::posix_spawnp (&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;

    int status = 0;
    ::waitpid (pid, &status, 0);
    return arrival.secondsSince (started);
}

std::optional<double> median (std::vector<std::optional<double>> values)
{
    if (values.empty() || std::any_of (values.begin(), values.end(), [] (const auto& v) { return ! v.has_value(); }))
        return std::nullopt;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? *values[middle] : (*values[middle - 1] + *values[middle]) / 2.0;
}

std::string shown (const std::optional<double>& seconds)
{
    return seconds ? juce::String (*seconds * 1000.0, 1).toStdString() + " ms" : std::string ("failed");
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    const auto folder = juce::File::createTempFile ("bench-lookup");

    // Before any thread starts: a process with threads cannot leave its mount namespace.
    if (! folder.createDirectory() || ! isolate (folder))
    {
        std::fprintf (stderr, "bench_lookup: needs a mount and network namespace of its own (run as root): %s\n",
                      std::strerror (errno));
        return 1;
    }

    testing_support::StubResolver stub;
    using Reply = testing_support::StubResolver::Reply;
    stub.answer ("dropped.test", { { Reply::address, "127.0.0.1" }, { Reply::never, {} } });
    stub.answer ("working.test", { { Reply::address, "127.0.0.1" }, { Reply::address, "::1" } });
    stub.answer ("blackhole.test", { { Reply::address, "127.0.0.1" }, { Reply::address, "2001:db8::1" } });

    if (! stub.start ("127.0.0.53"))
    {
        std::fprintf (stderr, "bench_lookup: the stub resolver could not start\n");
        return 1;
    }

    ArrivalClock arrival;
    httplib::Server server;
    server.Get ("/version", [&] (const httplib::Request&, httplib::Response& response)
    {
        arrival.arrive();
        response.set_content ("1.0", "text/plain");
    });
    const auto port = server.bind_to_any_port ("::");
    std::thread serving ([&] { server.listen_after_bind(); });

    while (! server.is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::printf ("first request to arrive, from the request's start, median of %d rounds\n", rounds);
    std::printf ("(the program's first round also opens libcurl)\n\n");
    std::printf ("%-24s %14s %14s %12s\n", "resolver", "program", "curl", "curl/program");

    const std::pair<const char*, const char*> resolvers[] = {
        { "dropped.test", "AAAA answers dropped" },
        { "working.test", "both families answered" },
        { "blackhole.test", "IPv6 route black-holed" },
        { "127.0.0.1", "no look-up (an address)" },
    };

    for (const auto& [name, label] : resolvers)
    {
        const auto url = "http://" + std::string (name) + ":" + std::to_string (port) + "/version";
        std::vector<std::optional<double>> ours, theirs;

        for (int round = 0; round < rounds; ++round)
        {
            ours.push_back (timeProgram (arrival, url));
            theirs.push_back (timeCurl (arrival, url));
        }

        const auto program = median (ours);
        const auto curl = median (theirs);
        const auto ratio = program && curl ? juce::String (*curl / *program, 1).toStdString() + "x" : std::string ("-");
        std::printf ("%-24s %14s %14s %12s\n", label, shown (program).c_str(), shown (curl).c_str(), ratio.c_str());
    }

    server.stop();
    serving.join();
    folder.deleteRecursively();
    return 0;
}
