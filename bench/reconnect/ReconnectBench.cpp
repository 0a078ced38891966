// Prints how long a download that went quiet takes to get its next byte:
// from logind's wake signal (a private system bus with a stand-in logind),
// and from a change of the network (a veth link in a private network, seen
// by GIO's monitor), each beside the same download left to its stall limit.
// The route part needs root (a network namespace); without it, it is skipped.
//
//   bench_reconnect

#include "desktop/SleepWatch.h"
#include "service/download/DownloadJob.h"
#include "service/computer/NetworkGate.h"
#include "service/computer/NetworkWatch.h"

#include "async/TaskRunner.h"
#include "platform/GLibLibrary.h"

#include <gio/gio.h>
#include <httplib.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// 4 << 20 is 4194304 bytes, 4096 KiB. The server's content and the size told to downloadInstaller
// both come from here and must agree.
constexpr std::size_t fileSize = 4 << 20;
// 128 KiB: the offset where the first answer falls silent, the most one write sends, and the count
// timeToNextByte waits for. The three only fit together while they share this constant.
constexpr std::size_t firstPiece = 131072;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Waits by running JUCE's message loop in 5 ms slices, so callbacks posted to the message thread
// still run; a plain sleep would hold them up. The condition is looked at between slices, which
// makes the figures coarse by about that much. The limit must stay above the stall limit, as the
// downloads without a watch are waited for here too. Running out throws, and main ends the bench.
void pumpUntil (const std::function<bool()>& done, double limitSeconds = 60.0)
{
    const auto start = Clock::now();

    while (! done())
    {
        if (secondsSince (start) > limitSeconds)
            throw std::runtime_error ("timed out");

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

// The installer's server: the first answer sends one piece and then nothing
// (a connection that died), an answer for the rest flows at once.
class StallingServer
{
public:
    StallingServer() : bytes (fileSize, 'k')
    {
        server.Get ("/files/installer.run", [this] (const httplib::Request& request, httplib::Response& response)
        {
            response.set_header ("ETag", "\"v1\"");
            // A request with a Range header is taken as the download resuming, and its answer
            // never stalls. The ETag is the same on both answers, so the file looks unchanged
            // between them.
            const auto resumed = request.has_header ("Range");
            // httplib calls this provider again and again, with the offset moved on by what was
            // written, until the whole length is sent or it returns false.
            response.set_content_provider (bytes.size(), "application/octet-stream",
                                           [this, resumed] (std::size_t offset, std::size_t length, httplib::DataSink& sink)
                                           {
                                               // The first call, at offset 0, writes 131072 bytes;
                                               // the second comes with offset 131072 and is held
                                               // here, with the connection open and silent.
                                               if (offset >= firstPiece && ! resumed)
                                               {
                                                   // Left when the client has closed the connection or
                                                   // the server is being stopped; returning false then
                                                   // breaks off the answer.
                                                   while (! stopping && sink.is_writable())
                                                       std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                                   return false;
                                               }

                                               // Capping each write at the first piece makes the
                                               // silence start at exactly that offset; the whole
                                               // file would take 32 such writes.
                                               sink.write (bytes.data() + offset, std::min (length, firstPiece));
                                               return true;
                                           });
        });
        // Binding happens before the thread starts, so the port is known by the time url() can be
        // called.
        port = server.bind_to_any_port ("127.0.0.1");
        thread = std::thread ([this] { server.listen_after_bind(); });

        // Once the constructor returns, the server is accepting, so a download's first request is
        // not refused.
        while (! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~StallingServer()
    {
        // Must come before stop and join: a handler may still sit in the silent loop, and the
        // server's thread does not finish while its handlers run.
        stopping = true;
        server.stop();
        thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string (port) + "/files/installer.run"; }

private:
    const std::string bytes;
    httplib::Server server;
    std::atomic<bool> stopping { false };
    int port = 0;
    std::thread thread;
};

// One download on a thread of its own, into a folder of its own; bytes()
// follows its progress.
class Download
{
public:
    Download (const std::string& url, DownloadSettings settings)
        : folder (juce::File::createTempFile ("reconnect"))
    {
        // createTempFile only picks an unused name; the folder itself is made here.
        folder.createDirectory();
        // url and settings are captured by value, because the thread runs on after the
        // constructor's arguments may be gone. The remaining captures go through this, so the
        // object must stay in place until the destructor has joined the thread.
        thread = std::thread ([this, url, settings]
        {
            try
            {
                // Only the first progress figure, the bytes done, is kept. An exception that left
                // the thread would end the whole bench, so a cancelled or failed download is
                // caught and just counts as ended.
                downloadInstaller (control, [this] (double done, double, std::string) { written = done; }, [] (const RetryNotice&) {},
                                   folder.getFullPathName().toStdString(), url, (std::int64_t) fileSize, settings);
            }
            catch (const std::exception&)
            {
            }

            // Set after success and failure alike, so a wait on hasEnded cannot hang on a failed
            // download.
            ended = true;
        });
    }

    ~Download()
    {
        // Without the cancel the join would wait for the rest of the download. The folder goes
        // last, when nothing writes into it any more.
        control.requestCancel();
        thread.join();
        folder.deleteRecursively();
    }

    double bytes() const { return written; }
    bool hasEnded() const { return ended; }

private:
    const juce::File folder;
    AsyncControlBlock control;
    // Atomic, as the download's thread writes it while the bench's thread polls it; the same goes
    // for ended.
    std::atomic<double> written { 0.0 };
    std::atomic<bool> ended { false };
    std::thread thread;
};

// Seconds from event() (called once the download has its first piece and
// has had nothing since for quietSeconds) to its next byte.
double timeToNextByte (const std::string& url, const DownloadSettings& settings, double quietSeconds, const std::function<void()>& event)
{
    Download download (url, settings);
    pumpUntil ([&] { return download.bytes() >= (double) firstPiece; });
    // The quiet time is counted from when the first piece was seen; with 0 the event follows at
    // once.
    const auto quietFrom = Clock::now();
    pumpUntil ([&] { return secondsSince (quietFrom) >= quietSeconds; });

    event();
    // The clock starts after event() has returned, so what the event itself takes, such as the 0.3
    // s of sleep in benchWake, is not in the figure.
    const auto start = Clock::now();
    pumpUntil ([&] { return download.bytes() > (double) firstPiece || download.hasEnded(); });
    return secondsSince (start);
}

// A bus of the bench's own standing in for the system bus, with a connection
// that owns logind's name.
class PrivateSystemBus
{
public:
    PrivateSystemBus()
    {
        char folderTemplate[] = "/tmp/reconnect-bus-XXXXXX";

        if (::mkdtemp (folderTemplate) == nullptr)
            throw std::runtime_error ("no temporary folder");

        folder = folderTemplate;
        const auto config = folder + "/bus.conf";
        auto* file = std::fopen (config.c_str(), "w");
        // The open policy lets an ordinary user own logind's name, which a usual system bus
        // refuses. The socket lies in the bus's own folder and goes away with it.
        std::fprintf (file,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                      "<allow own=\"*\"/></policy></busconfig>\n",
                      folder.c_str());
        std::fclose (file);

        // Carries the address the daemon prints for --print-address back to this process.
        int out[2];

        if (::pipe (out) != 0)
            throw std::runtime_error ("no pipe");

        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (out[1], STDOUT_FILENO);
            ::close (out[0]);
            ::close (out[1]);
            // Its complaint that it cannot raise its descriptor limit is no figure.
            ::dup2 (::open ("/dev/null", O_WRONLY), STDERR_FILENO);
            // --nofork keeps the daemon in the process that was forked here, so the pid kept is
            // the one the destructor has to signal and reap.
            const auto configArgument = "--config-file=" + config;
            ::execlp ("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--print-address", nullptr);
            ::_exit (127);
        }

        ::close (out[1]);
        char c = 0;

        // Reads one byte at a time up to the line's end. If the daemon cannot be started, the
        // child exits and the read meets the end of the pipe; that only works because the parent
        // has closed its own writing end.
        while (::read (out[0], &c, 1) == 1 && c != '\n')
            address += c;

        ::close (out[0]);

        // The message bus flag makes GIO greet the bus and get a unique name, without which the
        // bus would not take the calls that follow.
        const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GError* error = nullptr;
        logind = g_dbus_connection_new_for_address_sync (address.c_str(), flags, nullptr, nullptr, &error);

        if (logind == nullptr)
            throw std::runtime_error ("no private system bus at " + address + ": " + (error != nullptr ? error->message : ""));

        // The call waits for the bus's answer, so the request for the name has been dealt with
        // before the constructor returns and a watch can be made.
        auto* reply = g_dbus_connection_call_sync (logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "RequestName", g_variant_new ("(su)", "org.freedesktop.login1", 4u),
                                                   G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);

        if (reply == nullptr)
            throw std::runtime_error ("could not take logind's name");

        g_variant_unref (reply);
    }

    ~PrivateSystemBus()
    {
        // The connection is let go before its daemon is stopped, and the folder is removed only
        // after the daemon has been reaped.
        g_object_unref (logind);
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        std::system (("rm -rf '" + folder + "'").c_str());
    }

    // Sends what logind sends around a sleep: true before it, false after the wake. No destination
    // is given, so every subscriber on this bus gets it.
    void prepareForSleep (bool start)
    {
        g_dbus_connection_emit_signal (logind, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                       g_variant_new ("(b)", start), nullptr);
        // Emitting only queues the signal. The flush returns once it is written out, so
        // timeToNextByte's clock does not start with the signal still waiting here.
        g_dbus_connection_flush_sync (logind, nullptr, nullptr);
    }

    std::string address;

private:
    std::string folder;
    pid_t pid = -1;
    GDBusConnection* logind = nullptr;
};

// The last column says how many times longer the stall limit took: 0.5 s beside 15 s prints 30.0x.
void printRow (const char* what, double program, double stallLimit)
{
    std::printf ("%-34s %8.3f s %14.3f s %8.1fx\n", what, program, stallLimit, stallLimit / program);
}

// The computer sleeps for a moment once the first piece is in, then wakes.
void benchWake (TaskRunner& tasks, const std::string& url)
{
    // Declared before the watch so that it is destroyed after it, and the bus outlives its
    // listener.
    PrivateSystemBus bus;
    const auto gate = std::make_shared<NetworkGate>();
    // On the way to sleep the gate is closed first, then up to 3 s are given for running transfers
    // to stop; on waking it is only opened. The gate is shared with the download's settings below,
    // which is how the signal reaches the download.
    SleepWatch watch (tasks, {}, [gate] (bool asleep)
    {
        gate->setAsleep (asleep);

        if (asleep)
            gate->waitUntilNoTransfer (std::chrono::seconds (3));
    }, bus.address);
    // A signal sent before the watch has subscribed would be lost, and the wait for the gate would
    // time out.
    pumpUntil ([&] { return watch.isListening(); });

    DownloadSettings withWatch;
    withWatch.network = gate;

    const auto sleepThenWake = [&]
    {
        bus.prepareForSleep (true);
        // The wake signal must not be sent before the sleep has arrived at the gate, or the
        // download would have no sleep to wake from. The wake comes last, so the clock starts
        // right after it.
        pumpUntil ([&] { return gate->isAsleep(); });
        const auto asleepFrom = Clock::now();
        pumpUntil ([&] { return secondsSince (asleepFrom) >= 0.3; });
        bus.prepareForSleep (false);
    };

    const auto program = timeToNextByte (url, withWatch, 0.2, sleepThenWake);
    // The same signals are sent, but settings without the gate give this download no link to them,
    // so it gets on only through its own stall limit.
    const auto stallLimit = timeToNextByte (url, {}, 0.2, [&] { bus.prepareForSleep (true); bus.prepareForSleep (false); });
    printRow ("wake signal -> next byte", program, stallLimit);
}

// The loopback of a new network namespace starts down, and the server listens on 127.0.0.1. Any
// socket will do as a handle for the ioctl calls.
bool bringLoopbackUp()
{
    const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    ifreq request {};
    std::snprintf (request.ifr_name, IFNAMSIZ, "lo");
    // Reads the flags first and adds IFF_UP to them, so the others stay as they were; a failed
    // socket or read skips the write.
    const auto ok = fd >= 0 && ::ioctl (fd, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ::ioctl (fd, SIOCSIFFLAGS, &request) == 0);

    if (fd >= 0)
        ::close (fd);

    return ok;
}

// A new link comes up as the transfer goes quiet (Wi-Fi to wired).
void benchNewRoute (TaskRunner& tasks, const std::string& url)
{
    int told = 0;
    NetworkWatch watch (tasks, [&] (NetworkState) { ++told; });
    // The watch's first report has to be in before a link is added, so it cannot be mistaken for
    // the change being measured.
    pumpUntil ([&] { return told > 0; });

    DownloadSettings withWatch;
    withWatch.network = watch.gate();
    int link = 0;

    const auto newLink = [&]
    {
        const auto name = "v" + std::to_string (++link);
        // The end with the address is brought up last, when its peer is already up, so the link is
        // usable, with its route, in one step.
        const auto command = "ip link add " + name + "a type veth peer name " + name + "b && ip addr add 10.7." + std::to_string (link)
                             + ".1/24 dev " + name + "a && ip link set " + name + "b up && ip link set " + name + "a up";

        if (std::system (command.c_str()) != 0)
            throw std::runtime_error ("could not add a link");
    };

    const auto program = timeToNextByte (url, withWatch, 0.0, newLink);
    const auto stallLimit = timeToNextByte (url, {}, 0.0, newLink);
    printRow ("new route -> next byte", program, stallLimit);
}
} // namespace

// The namespace is entered before JUCE, the task runner and the server exist: unshare moves only
// the calling thread, and threads started later inherit its network. Where it fails, the server
// uses the ordinary loopback and only the wake part runs.
int main()
{
    // The route part changes the network: only in a private one. The server
    // lives there too, on its loopback.
    const auto isolated = ::unshare (CLONE_NEWNET) == 0 && bringLoopbackUp();
    // New links there change the network once, not again as IPv6 addresses come.
    if (isolated)
        std::ofstream ("/proc/sys/net/ipv6/conf/default/disable_ipv6") << 1;

    // Sets up the message manager whose loop pumpUntil runs, so it must outlive both parts.
    const juce::ScopedJuceInitialiser_GUI juce;
    TaskRunner tasks;

    if (! glibLibrary().open())
        return 1;

    StallingServer server;

    std::printf ("%zu KiB file, first piece %zu KiB, then the first answer goes quiet; stall limit %lld s\n", fileSize / 1024,
                 firstPiece / 1024, (long long) std::chrono::duration_cast<std::chrono::seconds> (TransferLimits {}.stallTimeout).count());
    std::printf ("%-34s %10s %16s %9s\n", "", "program", "stall limit", "ratio");

    try
    {
        // Both parts share one try: if the wake part fails, the route part is not run and the exit
        // code is 1.
        benchWake (tasks, server.url());

        if (isolated)
            benchNewRoute (tasks, server.url());
        else
            std::printf ("new route -> next byte: skipped (needs root for a private network)\n");
    }
    catch (const std::exception& e)
    {
        std::printf ("failed: %s\n", e.what());
        return 1;
    }

    return 0;
}
