// Runs many downloads of one installer into one folder against a loopback file
// server that answers like the stand-in (ETag, ranges with If-Range) but with
// a random fault in many answers: a body broken off, a stall longer than the
// stall limit, a connection closed after the head, a 503 with Retry-After, a
// file that changes between attempts. Some downloads first run in a child
// process that is killed (SIGKILL) part-way, and are then run again. Prints
// the outcomes (the exact bytes of one version of the file, or a named
// failure; never anything else), the pieces left in the folder, and the
// descriptors, threads and resident memory at the start and at the end.
//
//   bench_soak [downloads] [seed]     (default 100 and 1; files go to $TMPDIR, else /tmp)

#include "errors/Errors.h"
#include "service/download/DownloadJob.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include <csignal>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// 2 << 20 is 2,097,152 bytes, so a whole body leaves the server in at least 32 pieces of 65,536
// bytes.
constexpr std::size_t fileSize = 2 << 20;
constexpr auto installerName = "kestrune-installer.run";

// The one call of the job, so that its signature lives in one place.
void runJob (const AsyncControlBlock& control, const juce::File& folder, const std::string& link)
{
    DownloadSettings settings;
    // Must stay below the 1500 ms that a stalled answer sleeps. Otherwise the server would close
    // first and a stall would look like a body broken off.
    settings.transfer.stallTimeout = std::chrono::milliseconds (1000);
    downloadInstaller (control, [] (double, double, const std::string&) {}, [] (const RetryNotice&) {},
                       folder.getFullPathName().toStdString(), link, 0, settings);
}

// The bytes depend on the version number alone, so isAVersion can rebuild an old version instead
// of keeping it. They come from a 64-bit xorshift generator, whose state must not be zero or it
// would yield zeros for good.
std::string versionBytes (int version)
{
    std::string bytes (fileSize, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull;

    // Each version starts from another state: the step is odd, so the sum modulo 2^64 repeats no
    // start until 2^64 steps have been taken.
    for (int step = 0; step < version; ++step)
        state += 0x632BE59BD9B4E019ull;

    for (auto& byte : bytes)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = (char) state;
    }

    return bytes;
}

// The order must match the names table in answer, which is indexed by the value of the fault.
enum class Fault { none, breakOff, stall, closeAfterHead, busy, change, changeAndBreak };

// The file server: one current version of the file; each answer may carry a fault.
class FaultyServer
{
public:
    // The handler is registered and the port bound before the listening thread starts. The
    // constructor returns once the server runs, so link() can be used at once.
    explicit FaultyServer (unsigned seed) : random (seed)
    {
        server.Get ("/files/(.+)", [this] (const httplib::Request& request, httplib::Response& response) { answer (request, response); });
        port = server.bind_to_any_port ("127.0.0.1");
        thread = std::thread ([this] { server.listen_after_bind(); });

        while (! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~FaultyServer()
    {
        server.stop();
        // The join waits for listen_after_bind to return after stop(); destroying a std::thread
        // that is still joinable would end the program.
        thread.join();
    }

    std::string link() const { return "http://127.0.0.1:" + std::to_string (port) + "/files/" + installerName; }

    // Only the current version is kept; earlier ones are made again to compare.
    bool isAVersion (const std::string& bytes) const
    {
        int count = 0;
        {
            // The lock covers just the copying of the count. Rebuilding up to that many versions
            // of 2 MiB takes time, and the handlers need not wait for it.
            const std::lock_guard<std::mutex> guard (lock);
            count = versions;
        }

        // Whole strings are compared, length included, so a short file or a mix of two versions
        // matches none. With a count of 3 the versions tried are 0, 1 and 2.
        for (int version = 0; version < count; ++version)
            if (bytes == versionBytes (version))
                return true;

        return false;
    }

    // Hands out a copy made under the lock, because handler threads may still be counting.
    std::map<std::string, int> faultsAnswered() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return faults;
    }

private:
    // Guards random, versions, current and faults, which the server's worker threads share. It is
    // mutable so that the const readers can take it.
    mutable std::mutex lock;
    std::mt19937 random;
    int versions = 1;
    // A change replaces the pointer and leaves the old string untouched, so an answer under way
    // goes on sending the version it began with.
    std::shared_ptr<const std::string> current = std::make_shared<const std::string> (versionBytes (0));
    std::map<std::string, int> faults;
    httplib::Server server;
    int port = 0;
    std::thread thread;

    Fault pick()
    {
        // The limits below are cumulative: 55 in 100 answers have no fault, then 12, 8, 8, 5, 7
        // and 5 for the others in turn. A roll of 70 passes the first two limits and is a stall.
        // The caller must hold the lock, since the generator is shared.
        const auto roll = std::uniform_int_distribution<int> (0, 99) (random);

        if (roll < 55) return Fault::none;
        if (roll < 67) return Fault::breakOff;
        if (roll < 75) return Fault::stall;
        if (roll < 83) return Fault::closeAfterHead;
        if (roll < 88) return Fault::busy;
        if (roll < 95) return Fault::change;
        return Fault::changeAndBreak;
    }

    void answer (const httplib::Request& request, httplib::Response& response)
    {
        std::shared_ptr<const std::string> body;
        std::string tag;
        Fault fault = Fault::none;
        std::size_t cut = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            fault = pick();

            // With versions at 1 this builds version 1 and leaves the count at 2, so the tag below
            // becomes "v2". Tag and bytes are taken under the same lock and therefore belong
            // together.
            if (fault == Fault::change || fault == Fault::changeAndBreak)
                current = std::make_shared<const std::string> (versionBytes (versions++));

            static const char* names[] = { "none", "break", "stall", "close after head", "503", "change", "change and break" };
            ++faults[names[(int) fault]];
            body = current;
            tag = "\"v" + std::to_string (versions) + "\"";
            cut = std::uniform_int_distribution<std::size_t> (1, fileSize - 1) (random);
        }

        // httplib would apply the parsed ranges to the response itself after the handler. The
        // range is worked out by hand below, so they are cleared to keep the body from being cut a
        // second time.
        const_cast<httplib::Request&> (request).ranges.clear();
        response.set_header ("ETag", tag);

        if (fault == Fault::busy)
        {
            response.status = 503;
            response.set_header ("Retry-After", "1");
            response.set_content ("busy\n", "text/plain");
            return;
        }

        std::size_t from = 0;
        const auto range = request.get_header_value ("Range");

        // A matching tag means the client's piece is of the current version. "bytes=500000-" then
        // gets 206 with "bytes 500000-2097151/2097152"; after a change the tags differ and the new
        // file is sent whole. The size check keeps the length below from being zero or wrapping
        // round.
        if (request.get_header_value ("If-Range") == tag && std::sscanf (range.c_str(), "bytes=%zu-", &from) == 1 && from < body->size())
        {
            response.status = 206;
            response.set_header ("Content-Range", "bytes " + std::to_string (from) + "-" + std::to_string (body->size() - 1) + "/"
                                                      + std::to_string (body->size()));
            // The first lock has been released by now. This entry comes on top of the fault
            // already counted for the same answer, so the printed counts add up to more than the
            // number of answers.
            const std::lock_guard<std::mutex> guard (lock);
            ++faults["(of all answers: the rest of a piece, 206)"];
        }
        else
        {
            // sscanf may have filled this in before a later condition failed, as with
            // "bytes=2097152-".
            from = 0;
            response.status = 200;
        }

        const auto length = body->size() - from;
        // The head promises length bytes, but the body ends at stopAt, counted from the start of
        // this answer and not of the file. If from is 2,000,000, then 97,152 bytes remain, and a
        // cut of 1,000,000 is limited to those, so that answer arrives complete.
        const auto stopAt = fault == Fault::breakOff || fault == Fault::changeAndBreak || fault == Fault::stall ? std::min (cut, length)
                          : fault == Fault::closeAfterHead                                                     ? 0
                                                                                                               : length;
        const auto stall = fault == Fault::stall;
        // The provider runs after this method has returned, so it captures by value and its copy
        // of body keeps the bytes alive.
        response.set_content_provider (length, "application/octet-stream",
                                       [body, from, stopAt, stall] (size_t offset, size_t wanted, httplib::DataSink& sink)
                                       {
                                           if (offset >= stopAt)
                                           {
                                               if (stall)
                                                   std::this_thread::sleep_for (std::chrono::milliseconds (1500));

                                               // Returning false makes httplib drop the connection
                                               // short of the promised length. An answer without a
                                               // cut does not get here, as httplib stops asking
                                               // once length bytes are sent.
                                               return false;
                                           }

                                           const auto piece = std::min ({ wanted, stopAt - offset, (size_t) 65536 });
                                           return sink.write (body->data() + from + offset, piece);
                                       });
    }
};

// A folder that cannot be opened gives an empty list.
std::vector<std::string> entriesOf (const std::string& path)
{
    std::vector<std::string> names;

    if (auto* folder = ::opendir (path.c_str()))
    {
        while (const auto* entry = ::readdir (folder))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                names.push_back (entry->d_name);

        ::closedir (folder);
    }

    return names;
}

// Gives -1 when the file cannot be opened or has no such line; sscanf leaves the value alone on
// lines that do not match.
long residentKiB()
{
    long kib = -1;

    if (auto* status = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];

        while (std::fgets (line, sizeof (line), status) != nullptr)
            if (std::sscanf (line, "VmRSS: %ld kB", &kib) == 1)
                break;

        std::fclose (status);
    }

    return kib;
}

// The member initialisers do the measuring, so constructing an object takes a snapshot.
struct Resources
{
    // Includes the descriptor that opendir holds during the listing, which adds one to both
    // snapshots and cancels out.
    std::size_t descriptors = entriesOf ("/proc/self/fd").size();
    std::size_t threads = entriesOf ("/proc/self/task").size();
    long resident = residentKiB();
};

// A failure's text with its figures taken out, so that alike ones count together.
std::string failureKind (const std::exception& failure)
{
    // The first match wins, so a derived type has to be tested before its base.
    const auto* kind = dynamic_cast<const HttpError*> (&failure) != nullptr     ? "HttpError"
                     : dynamic_cast<const ServerError*> (&failure) != nullptr   ? "ServerError"
                     : dynamic_cast<const ClientError*> (&failure) != nullptr   ? "ClientError"
                     : dynamic_cast<const IOError*> (&failure) != nullptr       ? "IOError"
                                                                                : "other";
    return std::string (kind) + ": " + std::regex_replace (std::string (failure.what()), std::regex ("[0-9]+"), "N");
}

// Starts this program as a child that downloads link into folder.
pid_t startChild (const std::string& link, const std::string& folder)
{
    // The server's threads do not exist in the child, and a lock one of them held would stay
    // locked there, so the child goes straight to exec. If that fails, _exit skips the exit
    // handlers and the flushing of output buffers copied from the parent.
    const auto pid = ::fork();

    if (pid == 0)
    {
        ::execl ("/proc/self/exe", "bench_soak", "--child", link.c_str(), folder.c_str(), (char*) nullptr);
        ::_exit (127);
    }

    return pid;
}
} // namespace

int main (int argc, char** argv)
{
    // Handled before anything else, so a child starts no server or folder of its own and uses the
    // parent's.
    if (argc == 4 && std::string (argv[1]) == "--child")
    {
        AsyncControlBlock control;

        try
        {
            runJob (control, juce::File (argv[3]), argv[2]);
        }
        catch (const std::exception&)
        {
            return 1;
        }

        return 0;
    }

    const auto downloads = argc > 1 ? std::atoi (argv[1]) : 100;
    const auto seed = argc > 2 ? (unsigned) std::atoi (argv[2]) : 1u;
    const auto* temporary = std::getenv ("TMPDIR");
    // A name not yet in use, so the whole folder can be deleted at the end.
    const auto folder = juce::File (temporary != nullptr ? temporary : "/tmp").getNonexistentChildFile ("kestrune-soak", "", false);
    folder.createDirectory();
    const auto folderPath = folder.getFullPathName().toStdString();

    FaultyServer server (seed);
    // Separate from the server's generator, which other threads use under its lock. The choice of
    // kills and their delays thus repeats for a given seed.
    std::mt19937 random (seed + 1);
    const auto link = server.link();
    const auto installer = folder.getChildFile (installerName);

    // Measured after the first download, once libcurl and the server's
    // threads are set up.
    Resources start;
    std::map<std::string, int> outcomes;
    int exact = 0, wrong = 0, killed = 0, piecesSeen = 0;

    for (int download = 0; download < downloads; ++download)
    {
        // One in ten is killed part-way first, and then run again.
        if (std::uniform_int_distribution<int> (0, 9) (random) == 0)
        {
            // The delay of 20 to 600 ms lets the kill land at varied points. A child that has
            // already finished keeps its process id until waitpid, so the signal cannot reach
            // another process.
            const auto child = startChild (link, folderPath);
            std::this_thread::sleep_for (std::chrono::milliseconds (std::uniform_int_distribution<int> (20, 600) (random)));
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
            ++killed;
        }

        // Otherwise a file finished by the child or by the previous download could pass for this
        // one's result. Other files in the folder stay for the job to find.
        installer.deleteFile();
        AsyncControlBlock control;

        try
        {
            runJob (control, folder, link);
            juce::MemoryBlock data;
            installer.loadFileAsData (data);
            // A missing file leaves data empty, which matches no version and counts as wrong.
            const auto correct = server.isAVersion (std::string ((const char*) data.getData(), data.getSize()));
            ++(correct ? exact : wrong);
            ++outcomes[correct ? "the exact bytes of one version" : "WRONG FILE"];
        }
        catch (const std::exception& failure)
        {
            ++outcomes[failureKind (failure)];
        }

        // Runs after failures too. A piece that stays is counted again after each later download,
        // so one left for ten downloads adds ten.
        for (const auto& name : entriesOf (folderPath))
            if (name != installerName)
                ++piecesSeen;

        if (download == 0)
            start = Resources();

        std::printf ("\r%d/%d", download + 1, downloads);
        std::fflush (stdout);
    }

    // Taken while the server is still running, as the first snapshot was, so its threads are in
    // both.
    const Resources end;
    std::printf ("\n\n%d downloads (seed %u), %d of them killed part-way first and run again\n", downloads, seed, killed);
    std::printf ("\nanswers by fault:\n");

    for (const auto& [fault, count] : server.faultsAnswered())
        std::printf ("  %5d  %s\n", count, fault.c_str());

    std::printf ("\noutcomes:\n");

    for (const auto& [outcome, count] : outcomes)
        std::printf ("  %5d  %s\n", count, outcome.c_str());

    std::printf ("\nwrong files: %d; exact: %d\n", wrong, exact);
    std::printf ("pieces left after a download (summed over all): %d\n", piecesSeen);
    std::printf ("descriptors: %zu after the first download, %zu at the end\n", start.descriptors, end.descriptors);
    std::printf ("threads: %zu after the first download, %zu at the end\n", start.threads, end.threads);
    std::printf ("resident memory: %ld KiB after the first download, %ld KiB at the end\n", start.resident, end.resident);

    folder.deleteRecursively();
    // Named failures and growth in resources are printed but do not change the exit code.
    return wrong == 0 && piecesSeen == 0 ? 0 : 1;
}
