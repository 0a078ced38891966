// Start-up of the program against a bare JUCE window, measured from outside:
// the time from exec to the first frame whose title region shows text, the
// peak resident memory at that moment and after a settling time, and the
// resident memory then. Runs alternate between the two programs.
//
// Run inside an X server, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bench/startup/bench_startup
//
// How a frame is seen: the benchmark is an X client that asks for the
// creation of every top-level window and for XDamage reports on each. After
// every report (and every 10 ms in between, in case a report came before the
// window was known) it reads the title region back with XGetImage. The title
// has text when at least half of the region has the page's background colour
// and enough pixels are much darker. The time is taken when that reading
// arrives, so it includes one round trip to the X server (well under 1 ms).
// The frame is compared with the same region after the settling time: "final"
// means the first frame with text was already the one the user keeps (the
// same face and layout), not a provisional one; "untitled" counts the frames
// before it that showed the page without the title's text. (The window's
// mapping itself, before any paint, shows no page and is not counted.)
// Beside the wall-clock time, the CPU time the main thread (the loader, static
// set-up, the message thread's work, the first paint) has used by the first
// frame shows that work with less of the scatter a loaded machine gives the
// wall clock. (Workers are left out: they may start right after the frame,
// before it is seen here.)
//
// Memory is given as the desktop compares it: private dirty memory (what no
// other process can share and the kernel cannot drop) and the proportional
// set size (PSS: shared pages divided among the processes that map them),
// beside the resident set, which counts every shared library page in full.
//
// Idle wake-ups: after the settling time, with the window on its first page
// and nothing moving, the voluntary context switches of all the process's
// threads over --idle-ms (each one a sleep that ended), per second, with the
// busiest threads named. The update service's stand-in answers meanwhile, so
// the page is the one a user waits on, its update info in and nothing to do.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// The Welcome page's title: below the 44-pixel header, 24 pixels in, 48 down.
constexpr int regionX = 24, regionY = 92, regionWidth = 592, regionHeight = 48;
constexpr unsigned long pageBackground = 0xf5f5f5;
constexpr int minimumInkPixels = 40;
constexpr double giveUpMs = 15000.0;
constexpr double timeRatioGoal = 1.15;
constexpr double allowanceMiB = 8.0;

struct Options
{
    std::string program = KESTRUNE_PROGRAM_PATH;
    std::string bare = KESTRUNE_BARE_WINDOW_PATH;
    int pairs = 11;
    int settleMs = 1500;
    int idleMs = 3000;
};

// Wake-ups per second of one thread (by its name) over the idle span.
using ThreadWakeUps = std::vector<std::pair<std::string, double>>;

struct Run
{
    bool seen = false;
    double firstTextMs = 0;
    double cpuAtFirstMs = 0;
    double peakAtFirstMiB = 0;
    double peakMiB = 0;
    double steadyMiB = 0;
    // Of the steady memory, what no other process can share and the kernel
    // cannot drop: heap, stacks, written data. The rest is mostly libraries'
    // pages read from their files, shared with every process that maps them.
    double privateDirtyMiB = 0;
    double pssMiB = 0;
    double idleWakeUpsPerSecond = 0;
    ThreadWakeUps idleThreads;
    int framesWithoutText = 0; // the page painted, its title not
    bool firstFrameFinal = false;
};

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// A field given in kB in /proc/PID/status or /proc/PID/smaps_rollup.
double procMiB (pid_t pid, const char* file, const char* field)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/" + file);
    std::string line;
    const std::string prefix = std::string (field) + ":";

    while (std::getline (status, line))
        if (line.rfind (prefix, 0) == 0)
            return std::stod (line.substr (prefix.size())) / 1024.0;

    return 0;
}

// The CPU time of the process's main thread, from /proc/PID/schedstat.
double mainThreadCpuMs (pid_t pid)
{
    std::ifstream schedstat ("/proc/" + std::to_string (pid) + "/schedstat");
    double runNs = 0;
    schedstat >> runNs;
    return runNs / 1.0e6;
}

struct ThreadSwitches
{
    std::string name;
    long long voluntary = 0;
};

// Voluntary context switches of each of the process's threads, by thread id.
std::map<std::string, ThreadSwitches> threadSwitches (pid_t pid)
{
    std::map<std::string, ThreadSwitches> threads;
    const auto tasks = "/proc/" + std::to_string (pid) + "/task";
    std::error_code error;

    for (const auto& task : std::filesystem::directory_iterator (tasks, error))
    {
        std::ifstream status (task.path() / "status");
        std::string line;
        ThreadSwitches thread;

        while (std::getline (status, line))
        {
            if (line.rfind ("Name:", 0) == 0)
                thread.name = line.substr (line.find_first_not_of (" \t", 5));
            else if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                thread.voluntary = std::stoll (line.substr (24));
        }

        threads[task.path().filename().string()] = thread;
    }

    return threads;
}

// Wake-ups per second over ms of quiet, in all and per thread (busiest first).
double measureIdleWakeUps (pid_t pid, int ms, ThreadWakeUps& perThread)
{
    const auto before = threadSwitches (pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    const auto after = threadSwitches (pid);
    const auto seconds = msSince (start) / 1000.0;
    double total = 0;
    std::map<std::string, double> byName;

    for (const auto& [id, thread] : after)
    {
        const auto earlier = before.find (id);
        const auto count = thread.voluntary - (earlier != before.end() ? earlier->second.voluntary : 0);
        total += (double) count;
        byName[thread.name] += (double) count / seconds;
    }

    perThread.assign (byName.begin(), byName.end());
    std::sort (perThread.begin(), perThread.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
    return total / seconds;
}

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0; // windows come and go under us; a failed read just means "not yet"
}

struct Frame
{
    bool readable = false;
    bool hasText = false;
    bool painted = false; // the page's background is there
    std::vector<unsigned long> pixels;
};

Frame readTitleRegion (Display* display, Window window)
{
    Frame frame;
    XWindowAttributes attributes;

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
        || attributes.width < regionX + regionWidth || attributes.height < regionY + regionHeight)
        return frame;

    auto* image = XGetImage (display, window, regionX, regionY, regionWidth, regionHeight, AllPlanes, ZPixmap);

    if (image == nullptr)
        return frame;

    frame.readable = true;
    frame.pixels.reserve (regionWidth * regionHeight);
    int background = 0, ink = 0;

    for (int y = 0; y < regionHeight; ++y)
        for (int x = 0; x < regionWidth; ++x)
        {
            const auto pixel = XGetPixel (image, x, y) & 0xffffff;
            frame.pixels.push_back (pixel);

            if (pixel == pageBackground)
                ++background;
            else if (((pixel >> 16) & 0xff) < 0xa0 && ((pixel >> 8) & 0xff) < 0xa0 && (pixel & 0xff) < 0xa0)
                ++ink;
        }

    XDestroyImage (image);
    frame.painted = background * 2 >= regionWidth * regionHeight;
    frame.hasText = frame.painted && ink >= minimumInkPixels;
    return frame;
}

pid_t launch (const std::string& path, const std::string& home)
{
    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp (*entry, "HOME=", 5) != 0 && std::strncmp (*entry, "XDG_", 4) != 0)
            environment.emplace_back (*entry);

    // Whatever the program creates at start-up (its default folder) lands here.
    environment.push_back ("HOME=" + home);

    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    std::string program = path;
    char* argv[] = { program.data(), nullptr };
    pid_t pid = -1;

    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// Starts the update service's stand-in on the port the program asks and
// waits until it accepts connections; -1 when it cannot.
pid_t startStandIn (const std::string& folder)
{
    const auto port = std::to_string (KESTRUNE_STANDIN_PORT);
    std::string path = KESTRUNE_STANDIN_PATH;
    std::vector<std::string> words { path, "--port", port, "--folder", folder, "--version", "1.0.0", "--make-sample", "1048576" };
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;

    if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);

    if (pid < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (KESTRUNE_STANDIN_PORT);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int socketFd = socket (AF_INET, SOCK_STREAM, 0);
        const bool accepted = connect (socketFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        close (socketFd);

        if (accepted)
            return pid;

        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return -1;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
    return -1;
}

void drainEvents (Display* display)
{
    XSync (display, False);

    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
    }
}

Run measureOnce (Display* display, int damageEventBase, const std::string& path, const std::string& home, int settleMs, int idleMs)
{
    drainEvents (display);
    Run run;
    std::map<Window, Damage> windows;
    std::vector<Window> damaged;

    const auto start = Clock::now();
    const auto pid = launch (path, home);

    if (pid < 0)
        return run;

    Frame first;
    auto lastPoll = Clock::now();

    while (! run.seen && msSince (start) < giveUpMs)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == CreateNotify && windows.count (event.xcreatewindow.window) == 0)
                windows[event.xcreatewindow.window] = XDamageCreate (display, event.xcreatewindow.window, XDamageReportNonEmpty);
            else if (event.type == damageEventBase + XDamageNotify)
            {
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);
                XDamageSubtract (display, notify.damage, None, None);
                damaged.push_back (notify.drawable);
            }
        }

        const auto poll10ms = msSince (lastPoll) >= 10.0;
        std::vector<Window> toRead = damaged;

        if (poll10ms)
        {
            lastPoll = Clock::now();
            for (const auto& entry : windows)
                toRead.push_back (entry.first);
        }

        std::sort (toRead.begin(), toRead.end());
        toRead.erase (std::unique (toRead.begin(), toRead.end()), toRead.end());

        for (auto window : toRead)
        {
            auto frame = readTitleRegion (display, window);
            const bool reported = std::find (damaged.begin(), damaged.end(), window) != damaged.end();

            if (frame.hasText)
            {
                run.seen = true;
                run.firstTextMs = msSince (start);
                run.peakAtFirstMiB = procMiB (pid, "status", "VmHWM");
                run.cpuAtFirstMs = mainThreadCpuMs (pid);
                first = std::move (frame);
                break;
            }

            if (frame.painted && reported)
                ++run.framesWithoutText;
        }

        damaged.clear();

        if (! run.seen)
        {
            pollfd connection { ConnectionNumber (display), POLLIN, 0 };
            ::poll (&connection, 1, 2);
        }
    }

    if (run.seen)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
        drainEvents (display);
        run.peakMiB = procMiB (pid, "status", "VmHWM");
        run.steadyMiB = procMiB (pid, "status", "VmRSS");
        run.privateDirtyMiB = procMiB (pid, "smaps_rollup", "Private_Dirty");
        run.pssMiB = procMiB (pid, "smaps_rollup", "Pss");

        if (idleMs > 0)
            run.idleWakeUpsPerSecond = measureIdleWakeUps (pid, idleMs, run.idleThreads);

        for (const auto& entry : windows)
        {
            const auto settled = readTitleRegion (display, entry.first);

            if (settled.hasText)
                run.firstFrameFinal = settled.pixels == first.pixels;
        }
    }

    for (const auto& entry : windows)
        XDamageDestroy (display, entry.second);

    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    drainEvents (display);
    return run;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void printRun (int pair, const char* who, const Run& run)
{
    if (! run.seen)
    {
        std::printf ("%4d  %-8s  no frame with the title's text within %.0f ms\n", pair, who, giveUpMs);
        return;
    }

    std::printf ("%4d  %-8s  %8.1f ms  %7.1f ms  %8.1f MiB  %8.1f MiB  %8.1f MiB  %7.1f MiB  %6.1f MiB  %6d  %-5s  %7.1f /s\n", pair,
                 who, run.firstTextMs, run.cpuAtFirstMs, run.peakAtFirstMiB, run.peakMiB, run.steadyMiB, run.privateDirtyMiB, run.pssMiB,
                 run.framesWithoutText, run.firstFrameFinal ? "yes" : "NO", run.idleWakeUpsPerSecond);
}

struct Summary
{
    double firstTextMs, cpuAtFirstMs, peakMiB, steadyMiB, privateDirtyMiB, pssMiB, idleWakeUps;
    int seen, final, untitled;
    ThreadWakeUps idleThreads; // of the run with the median wake-ups
};

Summary summarise (const std::vector<Run>& runs)
{
    std::vector<double> times, cpu, peaks, steady, privateDirty, pss, wakeUps;
    int final = 0, untitled = 0;

    for (const auto& run : runs)
        if (run.seen)
        {
            untitled += run.framesWithoutText;
            times.push_back (run.firstTextMs);
            cpu.push_back (run.cpuAtFirstMs);
            peaks.push_back (run.peakMiB);
            steady.push_back (run.steadyMiB);
            privateDirty.push_back (run.privateDirtyMiB);
            pss.push_back (run.pssMiB);
            wakeUps.push_back (run.idleWakeUpsPerSecond);
            final += run.firstFrameFinal ? 1 : 0;
        }

    if (times.empty())
        return { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {} };

    const auto medianWakeUps = median (wakeUps);
    const auto* nearest = &runs.front();

    for (const auto& run : runs)
        if (run.seen && std::abs (run.idleWakeUpsPerSecond - medianWakeUps) < std::abs (nearest->idleWakeUpsPerSecond - medianWakeUps))
            nearest = &run;

    return { median (times), median (cpu), median (peaks), median (steady), median (privateDirty), median (pss), medianWakeUps,
             (int) times.size(), final, untitled, nearest->idleThreads };
}

Options parse (int argc, char** argv)
{
    Options options;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];

        if (name == "--pairs") options.pairs = std::max (1, std::atoi (argv[i + 1]));
        else if (name == "--program") options.program = argv[i + 1];
        else if (name == "--bare") options.bare = argv[i + 1];
        else if (name == "--settle-ms") options.settleMs = std::max (100, std::atoi (argv[i + 1]));
        else if (name == "--idle-ms") options.idleMs = std::max (0, std::atoi (argv[i + 1]));
    }

    return options;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "bench_startup: no X display (run it under xvfb-run)\n");
        return 1;
    }

    int damageEventBase = 0, damageErrorBase = 0;

    if (! XDamageQueryExtension (display, &damageEventBase, &damageErrorBase))
    {
        std::fprintf (stderr, "bench_startup: the X server has no DAMAGE extension\n");
        return 1;
    }

    XSetErrorHandler (ignoreXErrors);
    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);

    char homeTemplate[] = "/tmp/bench-startup-XXXXXX";
    const std::string home = mkdtemp (homeTemplate);
    const auto standIn = startStandIn (home + "/standin");

    if (standIn < 0)
    {
        std::fprintf (stderr, "bench_startup: the update service's stand-in did not start on port %d\n", KESTRUNE_STANDIN_PORT);
        std::filesystem::remove_all (home);
        return 1;
    }

    std::printf ("Start-up to the first frame with the title's text, %d alternating pairs (one unmeasured pair first)\n",
                 options.pairs);
    std::printf ("  program: %s\n  bare:    %s\n\n", options.program.c_str(), options.bare.c_str());
    std::printf ("pair  who       first text  main CPU   peak then   peak after  steady   private dirty  PSS  untitled  "
                 "first frame final  idle wake-ups\n");

    measureOnce (display, damageEventBase, options.bare, home, 200, 0);
    measureOnce (display, damageEventBase, options.program, home, 200, 0);

    std::vector<Run> bareRuns, programRuns;

    for (int pair = 1; pair <= options.pairs; ++pair)
    {
        // Alternate which goes first, so neither always follows the other.
        const bool bareFirst = pair % 2 == 1;

        for (int turn = 0; turn < 2; ++turn)
        {
            const bool bare = (turn == 0) == bareFirst;
            const auto run = measureOnce (display, damageEventBase, bare ? options.bare : options.program, home,
                                          options.settleMs, options.idleMs);
            printRun (pair, bare ? "bare" : "program", run);
            (bare ? bareRuns : programRuns).push_back (run);
        }
    }

    const auto bare = summarise (bareRuns);
    const auto program = summarise (programRuns);
    const auto allowance = allowanceMiB;

    std::printf ("\nMedians (peak and steady after %d ms):\n", options.settleMs);
    for (const auto& [name, summary] : { std::pair ("bare window", bare), std::pair ("program", program) })
        std::printf ("  %-11s  %7.1f ms  main thread CPU %6.1f ms  peak %6.1f MiB  steady %6.1f MiB  (%d/%d seen; first frame final in %d, "
                     "untitled frames %d)\n", name, summary.firstTextMs, summary.cpuAtFirstMs, summary.peakMiB, summary.steadyMiB,
                     summary.seen, options.pairs, summary.final, summary.untitled);

    kill (standIn, SIGTERM);
    waitpid (standIn, nullptr, 0);

    if (bare.seen == 0 || program.seen == 0)
        return 1;

    const auto ratio = program.firstTextMs / bare.firstTextMs;
    std::printf ("  time ratio program / bare: %.2f  (goal <= %.2f: %s)\n", ratio, timeRatioGoal,
                 ratio <= timeRatioGoal ? "met" : "missed");
    std::printf ("  main thread CPU ratio program / bare:  %.2f\n", program.cpuAtFirstMs / bare.cpuAtFirstMs);
    std::printf ("  peak over bare:   %+.1f MiB  (goal <= %.1f MiB: %s)\n", program.peakMiB - bare.peakMiB, allowance,
                 program.peakMiB - bare.peakMiB <= allowance ? "met" : "missed");
    std::printf ("  steady over bare: %+.1f MiB  (goal <= %.1f MiB: %s)\n", program.steadyMiB - bare.steadyMiB, allowance,
                 program.steadyMiB - bare.steadyMiB <= allowance ? "met" : "missed");
    std::printf ("  private dirty: bare %.1f MiB, program %.1f MiB (%+.1f MiB)\n", bare.privateDirtyMiB,
                 program.privateDirtyMiB, program.privateDirtyMiB - bare.privateDirtyMiB);
    std::printf ("  PSS:           bare %.1f MiB, program %.1f MiB (%+.1f MiB)\n", bare.pssMiB, program.pssMiB,
                 program.pssMiB - bare.pssMiB);

    if (options.idleMs > 0 && bare.idleWakeUps > 0)
    {
        std::printf ("  idle wake-ups over %d ms (all threads): bare %.1f /s, program %.1f /s, ratio program / bare %.2f\n",
                     options.idleMs, bare.idleWakeUps, program.idleWakeUps, program.idleWakeUps / bare.idleWakeUps);

        for (const auto& [name, summary] : { std::pair ("bare", bare), std::pair ("program", program) })
        {
            std::printf ("    %-8s", name);

            for (const auto& [thread, rate] : summary.idleThreads)
                if (rate >= 0.5)
                    std::printf ("  %s %.1f", thread.c_str(), rate);

            std::printf ("\n");
        }
    }

    std::filesystem::remove_all (home);
    XCloseDisplay (display);
    return 0;
}
