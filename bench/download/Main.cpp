// Downloads a file of 1073741823 bytes (the job's size limit) from a local
// server, in turn with downloadInstaller (once with the server vouching for
// the file with a SHA-256 Repr-Digest, which the job checks while streaming,
// once without) and with `curl -o` into the same folder, and prints the
// median rate of each and their ratios. The job puts its file on the disk
// before it renames it (curl flushes nothing): the time from its last byte to
// the installer in place is printed, and beside each run the peak of the
// system's dirty memory (/proc/meminfo) while it ran, sampled every 10 ms. The job runs as
// a task of the runner, as in the program, and the CPU time the message thread
// spends while it runs (delivering progress) is printed as a share of one core.
// The server runs in a child process of its own, so the CPU time of this
// process while the job runs (all its threads) stands against that of the
// `curl` process, both per GiB downloaded.
//
// With a rate, the server sends no faster than that, as a link of that speed
// would: the rates then show what checking and flushing cost where the
// server is not on the same two cores, and the CPU figures what it costs the
// machine.
//
//   bench_download [rounds] [MiB] [MB/s]   (default 5 rounds of 1 GiB as fast
//                                           as the server can; files go to
//                                           $TMPDIR, else /tmp, which should be a disk)

#include "async/TaskRunner.h"
#include "service/download/DownloadJob.h"
#include "service/download/StreamHash.h"

#include <juce_events/juce_events.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace juce
{
// JUCE's own step of the message loop (juce_events), which
// MessageManager::runDispatchLoop calls; not in its public header.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
std::int64_t fileSize = 1073741823;
double linkBytesPerSecond = 0;

struct SourceFile
{
    explicit SourceFile (const std::string& path) : fd (::open (path.c_str(), O_RDONLY)) {}
    ~SourceFile() { ::close (fd); }
    int fd;
};

bool writeSource (const juce::File& file)
{
    juce::FileOutputStream out (file, 0);

    if (out.failedToOpen() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    std::vector<std::uint64_t> block (1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;

    for (std::int64_t left = fileSize; left > 0;)
    {
        for (auto& word : block)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }

        const auto piece = std::min<std::int64_t> (left, (std::int64_t) (block.size() * sizeof (std::uint64_t)));

        if (! out.write (block.data(), (size_t) piece))
            return false;

        left -= piece;
    }

    return true;
}

// The SHA-256 of the source, as a Repr-Digest value.
std::string reprDigestOf (const std::string& path)
{
    const SourceFile source (path);
    StreamHash hash (DigestAlgorithm::sha256);
    std::vector<char> buffer (1 << 20);
    off_t at = 0;

    for (ssize_t got; (got = ::pread (source.fd, buffer.data(), buffer.size(), at)) > 0; at += got)
        hash.update (buffer.data(), (size_t) got);

    const auto digest = hash.finish();
    return "sha-256=:" + juce::Base64::toBase64 (digest.data(), digest.size()).toStdString() + ":";
}

// /files/ without a digest, /vouched/ with one.
void serveFile (httplib::Server& server, const std::string& path, const std::string& reprDigest)
{
    server.Get ("/(files|vouched)/installer.run", [path, reprDigest] (const httplib::Request& request, httplib::Response& response)
    {
        if (request.matches[1] == "vouched")
            response.set_header ("Repr-Digest", reprDigest);

        auto source = std::make_shared<SourceFile> (path);
        auto buffer = std::make_shared<std::vector<char>> (256 * 1024);
        const auto started = std::chrono::steady_clock::now();

        response.set_content_provider ((size_t) fileSize, "application/octet-stream",
                                       [source, buffer, started] (size_t offset, size_t length, httplib::DataSink& sink)
                                       {
                                           if (linkBytesPerSecond > 0)
                                               std::this_thread::sleep_until (
                                                   started + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                                 std::chrono::duration<double> ((double) offset / linkBytesPerSecond)));

                                           const auto got = ::pread (source->fd, buffer->data(),
                                                                     std::min (length, buffer->size()), (off_t) offset);
                                           return got > 0 && sink.write (buffer->data(), (size_t) got);
                                       });
    });
}

double seconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}

double megabytesPerSecond (double elapsed)
{
    return (double) fileSize / 1.0e6 / elapsed;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec / 1.0e9;
}

// User and system time of this process, or of its waited-for children.
double usageSeconds (int who)
{
    rusage usage {};
    ::getrusage (who, &usage);
    const auto toSeconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return toSeconds (usage.ru_utime) + toSeconds (usage.ru_stime);
}

constexpr double gibibyte = 1024.0 * 1024.0 * 1024.0;

struct Run
{
    double seconds = 0;
    double cpuSecondsPerGiB = 0;
    double peakDirtyMiB = 0;
    double lastByteToInPlaceMs = 0;
};

double dirtyMiB()
{
    std::ifstream meminfo ("/proc/meminfo");
    std::string name;
    long long kibibytes = 0;

    while (meminfo >> name >> kibibytes)
    {
        if (name == "Dirty:")
            return (double) kibibytes / 1024.0;

        meminfo.ignore (64, '\n');
    }

    return 0;
}

// Samples the system's dirty memory from construction to peak().
class DirtyPeak
{
public:
    DirtyPeak() : sampler ([this] { sample(); }) {}
    ~DirtyPeak() { stop(); }

    double peak()
    {
        stop();
        return highest;
    }

private:
    void sample()
    {
        while (! done)
        {
            highest = std::max (highest, dirtyMiB());
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    void stop()
    {
        done = true;

        if (sampler.joinable())
            sampler.join();
    }

    std::atomic<bool> done { false };
    double highest = 0;
    std::thread sampler;
};

// Runs the job as the program does and returns its wall time and this
// process's CPU time; messageCpu gets the message thread's CPU time over the
// same span, as a share of the wall time.
Run timeJob (TaskRunner& tasks, const std::string& url, const juce::File& target, double& messageCpu, DigestAlgorithm expected)
{
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    bool finished = false;
    auto checked = DigestAlgorithm::none;
    std::optional<Failure> failure;
    double latestDone = 0;

    // Both taken on the job's thread: the first report of the whole size
    // comes once the last byte is written, and the job returns with the
    // installer in place.
    auto lastByteAt = std::make_shared<std::chrono::steady_clock::time_point>();
    auto inPlaceAt = std::make_shared<std::chrono::steady_clock::time_point>();

    DirtyPeak dirty;
    const auto cpuAtStart = threadCpuSeconds();
    const auto processCpuAtStart = usageSeconds (RUSAGE_SELF);
    const auto started = std::chrono::steady_clock::now();

    tasks.call<DownloadedInstaller> ([folder, url, lastByteAt, inPlaceAt] (const AsyncControlBlock& control, ProgressFunction progress)
                                     {
                                         auto installer = downloadInstaller (
                                             control,
                                             [&] (double done, double total, const std::string& text)
                                             {
                                                 if (done == (double) fileSize && *lastByteAt == std::chrono::steady_clock::time_point())
                                                     *lastByteAt = std::chrono::steady_clock::now();

                                                 progress (done, total, text);
                                             },
                                             [] (const RetryNotice&) {}, folder, url);
                                         *inPlaceAt = std::chrono::steady_clock::now();
                                         return installer;
                                     },
                                     [&] (DownloadedInstaller installer) { checked = installer.checkedDigest; finished = true; },
                                     [&] (double done, double, std::string) { latestDone = done; },
                                     [&] (Failure error) { failure = std::move (error); finished = true; });

    // As the application's loop: it waits in poll() until a message comes.
    // (runDispatchLoopUntil wakes every millisecond to look at the clock,
    // which would be counted against the job.)
    while (! finished)
        juce::dispatchNextMessageOnSystemQueue (false);

    const auto elapsed = seconds (started);
    messageCpu = (threadCpuSeconds() - cpuAtStart) / elapsed;
    const auto processCpu = usageSeconds (RUSAGE_SELF) - processCpuAtStart;
    const auto peakDirty = dirty.peak();

    if (failure.has_value())
        throw std::runtime_error ("the download failed: " + failure->detail);

    if (target.getSize() != fileSize || latestDone != (double) fileSize)
        throw std::runtime_error ("downloadInstaller wrote a file of the wrong size");

    if (checked != expected)
        throw std::runtime_error ("downloadInstaller did not check the digest it was given");

    return { elapsed, processCpu * gibibyte / (double) fileSize, peakDirty,
             std::chrono::duration<double, std::milli> (*inPlaceAt - *lastByteAt).count() };
}

// The shell's share of the children's time is a few milliseconds.
Run timeCurl (const std::string& url, const juce::File& target)
{
    const auto command = "exec curl -s -f -o '" + target.getFullPathName().toStdString() + "' '" + url + "'";
    DirtyPeak dirty;
    const auto childCpuAtStart = usageSeconds (RUSAGE_CHILDREN);
    const auto started = std::chrono::steady_clock::now();
    const auto status = std::system (command.c_str());
    const auto elapsed = seconds (started);
    const auto childCpu = usageSeconds (RUSAGE_CHILDREN) - childCpuAtStart;
    const auto peakDirty = dirty.peak();

    if (status != 0 || target.getSize() != fileSize)
        throw std::runtime_error ("curl failed");

    return { elapsed, childCpu * gibibyte / (double) fileSize, peakDirty, 0 };
}

// Serves the file from a child process (forked before JUCE or curl start a
// thread here); its CPU time is counted in neither figure.
class ServerProcess
{
public:
    ServerProcess (const std::string& sourcePath, const std::string& reprDigest)
    {
        int ready[2];

        if (::pipe (ready) != 0)
            throw std::runtime_error ("cannot make a pipe");

        child = ::fork();

        if (child < 0)
            throw std::runtime_error ("cannot start the server");

        if (child == 0)
        {
            ::close (ready[0]);
            httplib::Server server;
            serveFile (server, sourcePath, reprDigest);
            const auto boundPort = server.bind_to_any_port ("127.0.0.1");
            [[maybe_unused]] const auto written = ::write (ready[1], &boundPort, sizeof (boundPort));
            ::close (ready[1]);
            server.listen_after_bind();
            ::_exit (0);
        }

        ::close (ready[1]);
        const auto got = ::read (ready[0], &port, sizeof (port));
        ::close (ready[0]);

        if (got != (ssize_t) sizeof (port) || port <= 0)
            throw std::runtime_error ("the server did not start");
    }

    ~ServerProcess()
    {
        ::kill (child, SIGTERM);
        ::waitpid (child, nullptr, 0);
    }

    ServerProcess (const ServerProcess&) = delete;
    ServerProcess& operator= (const ServerProcess&) = delete;

    int port = 0;

private:
    pid_t child = -1;
};

void run (int rounds, const juce::File& folder)
{
    const auto source = folder.getChildFile ("source.bin");
    const auto target = folder.getChildFile ("out/installer.run");

    std::printf ("writing a source file of %lld bytes in %s\n", (long long) fileSize, folder.getFullPathName().toRawUTF8());

    if (linkBytesPerSecond > 0)
        std::printf ("the server sends at most %.1f MB/s\n", linkBytesPerSecond / 1.0e6);

    if (! writeSource (source))
        throw std::runtime_error ("cannot write the source file");

    const ServerProcess server (source.getFullPathName().toStdString(), reprDigestOf (source.getFullPathName().toStdString()));
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto base = "http://127.0.0.1:" + std::to_string (server.port);
    const auto plainUrl = base + "/files/installer.run";
    const auto vouchedUrl = base + "/vouched/installer.run";

    enum Contender { withDigest, withoutDigest, curl, contenders };
    const char* const names[] = { "job with digest", "job without", "curl -o" };
    std::vector<double> rates[contenders], cpu[contenders], dirty[contenders], messageCpuShares, toInPlace;
    TaskRunner tasks;

    // Each round in another order, so that none always meets the same state
    // of the page cache or follows the same one.
    for (int round = 0; round < rounds; ++round)
    {
        for (int turn = 0; turn < contenders; ++turn)
        {
            const auto who = (Contender) ((turn + round) % contenders);
            target.deleteFile();
            // Each starts with no dirty pages of the one before.
            ::sync();
            double messageCpu = 0;
            const auto run = who == curl ? timeCurl (plainUrl, target)
                                         : timeJob (tasks, who == withDigest ? vouchedUrl : plainUrl, target, messageCpu,
                                                    who == withDigest ? DigestAlgorithm::sha256 : DigestAlgorithm::none);
            rates[who].push_back (megabytesPerSecond (run.seconds));
            cpu[who].push_back (run.cpuSecondsPerGiB);
            dirty[who].push_back (run.peakDirtyMiB);

            std::printf ("round %d: %-16s %8.1f MB/s, %.3f CPU s/GiB, dirty peak %7.1f MiB", round + 1, names[who],
                         rates[who].back(), cpu[who].back(), dirty[who].back());

            if (who != curl)
            {
                messageCpuShares.push_back (messageCpu);
                toInPlace.push_back (run.lastByteToInPlaceMs);
                std::printf ("  (last byte to installer in place %.0f ms; message thread %.1f %% of a core)",
                             run.lastByteToInPlaceMs, messageCpu * 100.0);
            }

            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    // A job's worker ends just after it has delivered its outcome.
    tasks.waitUntilNoneRuns (10000);

    const auto rate = [&] (Contender who) { return median (rates[who]); };
    const auto cpuOf = [&] (Contender who) { return median (cpu[who]); };
    std::printf ("median job with digest %.1f MB/s, job without %.1f MB/s, curl -o %.1f MB/s\n",
                 rate (withDigest), rate (withoutDigest), rate (curl));
    std::printf ("ratios: with digest %.2f x without, with digest %.2f x curl, without %.2f x curl\n",
                 rate (withDigest) / rate (withoutDigest), rate (withDigest) / rate (curl), rate (withoutDigest) / rate (curl));
    std::printf ("CPU per GiB (whole process): median with digest %.3f s, without %.3f s, curl %.3f s\n",
                 cpuOf (withDigest), cpuOf (withoutDigest), cpuOf (curl));
    std::printf ("system dirty memory, peak during the download: median job with digest %.1f MiB, without %.1f MiB, curl -o %.1f MiB\n",
                 median (dirty[withDigest]), median (dirty[withoutDigest]), median (dirty[curl]));
    std::printf ("last byte to installer in place (data and folder on the disk): median %.0f ms, highest %.0f ms\n",
                 median (toInPlace), *std::max_element (toInPlace.begin(), toInPlace.end()));
    std::printf ("message thread during the jobs: median %.1f %%, highest %.1f %% of one core\n",
                 median (messageCpuShares) * 100.0,
                 *std::max_element (messageCpuShares.begin(), messageCpuShares.end()) * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    const auto rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;

    if (argc > 2)
        fileSize = std::clamp<std::int64_t> (std::atoll (argv[2]) * 1024 * 1024, 1, fileSize);

    if (argc > 3)
        linkBytesPerSecond = std::max (0.0, std::atof (argv[3]) * 1.0e6);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kestrune-bench-download", "", false);
    folder.createDirectory();
    int status = 0;

    try
    {
        run (rounds, folder);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "bench_download: %s\n", e.what());
        status = 1;
    }

    folder.deleteRecursively();
    return status;
}
