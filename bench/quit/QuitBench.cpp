// Quit, measured from outside: the time from a close request (the
// WM_DELETE_WINDOW message a window manager's close button sends) to the
// window's going and to the process's end. The program is measured without a
// system bus, on a system bus of its own where a stand-in of logind hands out
// delay locks (every desktop has one), and there again while a download runs;
// a bare JUCE window is the peer. Runs alternate between the four.
//
// Run inside an X server, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bench/quit/bench_quit [--runs 11]
//     [--program PATH] [--bare PATH]    (another build's, to compare)
//
// A close request is sent once the window is up and the program has settled:
// with logind, once the sleep watch holds its lock; during a download, once
// the download's piece is on disk (the stand-in update service sends the
// installer slowly, so it is still running). The bench holds the window
// manager's atoms, which a bare X server lacks, so the program can take the
// close request.

#include "support/PrivateBus.h"
#include "support/SleepAnnouncer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Bounds each wait on its own (window, sleep lock, download, end), so one run can take longer than
// this in all. The text "within 20 s" in measure repeats the number and has to change with it.
constexpr double giveUpMs = 20000.0;
// Held against the slowest run of the two logind settings; a miss changes the printed word but not
// the exit code.
constexpr double goalMs = 300.0;
// Next on the Welcome page, in the window's coordinates.
constexpr int nextX = 574, nextY = 448;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// measure takes every value but bare and noSystemBus as one that must wait for logind's lock, so a
// new setting without logind needs its own branch there.
enum class Setting
{
    bare,
    noSystemBus,
    logind,
    logindDownloading
};

const char* nameOf (Setting setting)
{
    switch (setting)
    {
        case Setting::bare:              return "bare window";
        case Setting::noSystemBus:       return "program, no system bus";
        case Setting::logind:            return "program, logind";
        case Setting::logindDownloading: return "program, logind, downloading";
    }

    return "";
}

// closed has to be read first: problem is set ahead of each stage, so it still names a failure
// after a run that went well, and the times count only when closed is true.
struct Run
{
    const char* problem = "did not start";
    bool closed = false;
    double windowGoneMs = 0;
    double processGoneMs = 0;
};

// Starts words[0] with the bench's environment, in which extraEnvironment's entries replace those
// of the same name. words[0] must be a path, since posix_spawn does not search PATH. Returns -1 on
// failure; otherwise the caller has to reap the child.
pid_t spawn (const std::vector<std::string>& words, const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable = *entry;
        // The '=' stays in the name so that only whole names match: "HOME=/root" gives "HOME=",
        // which an extra "HOME=/tmp/x" starts with, while "HOMEPAGE=..." gives a name it does not
        // start with.
        const auto name = variable.substr (0, variable.find ('=') + 1);
        const auto replaced = std::any_of (extraEnvironment.begin(), extraEnvironment.end(),
                                           [&] (const std::string& extra) { return extra.rfind (name, 0) == 0; });

        if (! replaced)
            environment.push_back (variable);
    }

    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());

    // These hold bare pointers into environment and copies, so neither vector may change between
    // here and the posix_spawn call. The copies exist because argv wants writable characters and
    // words is const.
    std::vector<char*> envp, argv;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);
    auto copies = words;
    for (auto& word : copies)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child's own output would otherwise land between the rows of the table.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;

    // posix_spawn returns an error number and may leave pid unspecified on failure, hence the
    // reset to -1.
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// Asks the condition before looking at the clock, so it is tried at least once. The limit is
// checked only between tries, so a slow condition can overrun it by its own length.
bool waitFor (const std::function<bool()>& condition, double ms)
{
    const auto start = Clock::now();

    while (! condition())
    {
        if (msSince (start) > ms)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

// The update service's stand-in on the port the program asks, sending the
// installer slowly enough that a download is still running when the window is
// closed; -1 when it does not start.
pid_t startStandIn (const std::string& folder)
{
    const auto pid = spawn ({ KESTRUNE_STANDIN_PATH, "--port", std::to_string (KESTRUNE_STANDIN_PORT), "--folder", folder,
                              "--version", "1.0.0", "--make-sample", "16777216", "--rate", "131072" },
                            {});

    const auto listening = [] { return std::system (("ss -ltnH 'sport = :" + std::to_string (KESTRUNE_STANDIN_PORT)
                                                     + "' | grep -q LISTEN").c_str()) == 0; };

    if (pid < 0 || ! waitFor (listening, 10000))
        return -1;

    return pid;
}

// The program's visible window (found by its _NET_WM_PID, as the end-to-end
// tests find it), or None.
Window waitForWindow (pid_t pid, const std::function<bool()>& stillRunning)
{
    const auto start = Clock::now();
    const auto command = "xdotool search --all --onlyvisible --pid " + std::to_string (pid) + " 2>/dev/null";

    // stillRunning ends the search early when the child dies, which saves waiting out the full
    // limit for a window that cannot come.
    while (msSince (start) < giveUpMs && stillRunning())
    {
        if (auto* found = ::popen (command.c_str(), "r"))
        {
            unsigned long id = 0;
            // Only the first id printed is taken. With no match there is nothing to read, fscanf
            // does not return 1 and the search goes round again.
            const bool read = std::fscanf (found, "%lu", &id) == 1;
            ::pclose (found);

            if (read && id != 0)
                return (Window) id;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return None;
}

void sendDeleteWindow (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    // With format 32 Xlib takes the data from the long array, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent (display, window, False, NoEventMask, &event);
    // Xlib buffers requests; the flush sends this one now, while measure's clock is already
    // running.
    XFlush (display);
}

// Presses and releases button 1 through the XTest extension, which acts as the real pointer would.
// It takes root coordinates, so the window's own are translated first.
void click (Display* display, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
}

bool hasPiece (const std::filesystem::path& folder)
{
    std::error_code error;

    // The downloads folder is missing until the download makes it; with the error code the
    // iterator is then simply empty and the answer is false. A name such as ".x.part" counts,
    // "x.part" does not.
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        if (entry.path().filename().string().rfind (".", 0) == 0 && entry.path().extension() == ".part")
            return true;

    return false;
}

struct Bench
{
    Display* display;
    std::string bare;
    std::string program;
    std::string home;
    std::string systemBus;
    // Borrowed, like display: both must outlive the last call of measure.
    testing_support::SleepAnnouncer* logind;

    Run measure (Setting setting)
    {
        Run run;
        std::vector<std::string> environment { "HOME=" + home };

        // The bare window keeps whatever address the bench inherited; for the others spawn
        // replaces it.
        if (setting == Setting::noSystemBus)
            environment.push_back ("DBUS_SYSTEM_BUS_ADDRESS=");
        else if (setting != Setting::bare)
            environment.push_back ("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);

        const auto downloads = std::filesystem::path (home) / "Documents" / "Kestrune Downloads";
        // A piece left by an earlier run would satisfy hasPiece before this run's download had
        // started.
        std::filesystem::remove_all (downloads);

        const auto pid = spawn ({ setting == Setting::bare ? bare : program }, environment);

        if (pid < 0)
            return run;

        bool ended = false;
        // waitpid reports a child's end once and then forgets the pid, so the result is kept in
        // ended and waitpid is not asked again. The kill at the end relies on this too: it must
        // not reach a pid already reaped.
        const auto stillRunning = [&]
        {
            ended = ended || waitpid (pid, nullptr, WNOHANG) == pid;
            return ! ended;
        };

        const auto window = waitForWindow (pid, stillRunning);
        bool ready = window != None;

        // Asks the server to report this window's unmapping and destruction to the bench; the
        // timing loop waits for those events.
        if (ready)
            XSelectInput (display, window, StructureNotifyMask);
        // Set ahead for the stage that follows: if settling fails, "did not settle" is already in
        // place.
        run.problem = ended ? "ended before its window showed" : ready ? "did not settle" : "showed no window";

        // These two settings offer no sign of being settled that the bench can watch, so they get
        // a fixed pause; with logind the held lock is the sign.
        if (ready && setting == Setting::bare)
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        else if (ready && setting == Setting::noSystemBus)
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        else if (ready)
            ready = waitFor ([&] { return logind->isLockHeld(); }, giveUpMs);

        // A click may come before the page takes it, so each try clicks again and gives the piece
        // 3 s to appear. As the limit is checked between tries, the last one can end about 3 s
        // past it.
        if (ready && setting == Setting::logindDownloading)
            ready = waitFor ([&]
                             {
                                 click (display, window, nextX, nextY);
                                 return waitFor ([&] { return hasPiece (downloads); }, 3000);
                             },
                             giveUpMs);

        if (ready && stillRunning())
        {
            // The round trip brings in all events the server sent so far, and the loop drops them,
            // so an earlier unmapping is not taken for the answer to the close request.
            XSync (display, False);
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
            }

            const auto start = Clock::now();
            sendDeleteWindow (display, window);
            bool windowGone = false;

            while (msSince (start) < giveUpMs && stillRunning())
            {
                while (XPending (display) > 0)
                {
                    XEvent event;
                    XNextEvent (display, &event);

                    // The first of the two events counts: a window that is hidden and later
                    // destroyed is gone for the user when it is hidden. The root window's
                    // selection in main can report the same change again, which windowGone keeps
                    // from moving the time.
                    const bool gone = (event.type == UnmapNotify && event.xunmap.window == window)
                                   || (event.type == DestroyNotify && event.xdestroywindow.window == window);

                    if (! windowGone && gone)
                    {
                        windowGone = true;
                        run.windowGoneMs = msSince (start);
                    }
                }

                // Wakes at once for an X event and otherwise after 1 ms, so the process's end,
                // which sends nothing on this connection that the loop relies on, is noticed to
                // about a millisecond.
                pollfd connection { ConnectionNumber (display), POLLIN, 0 };
                ::poll (&connection, 1, 1);
            }

            run.closed = ended;
            run.problem = "did not end within 20 s of the close request";
            run.processGoneMs = msSince (start);
        }

        // A child that is still there would hold the sleep lock and the home into the next run.
        // SIGKILL cannot be ignored, so the blocking waitpid returns.
        if (! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        return run;
    }
};

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 2, 4, 10 gives (2 + 4) / 2 = 3. With no values, as when every run failed, it gives 0.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0;

    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
} // namespace

int main (int argc, char** argv)
{
    // Line buffering shows each row as its run ends, also when the output goes to a pipe or a
    // file.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    int runs = 11;
    std::string program = KESTRUNE_PROGRAM_PATH, bare = KESTRUNE_BARE_WINDOW_PATH;

    // Options come in pairs; an unknown pair is skipped and a last word without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        // atoi gives 0 for text that is no number, which becomes one run.
        if (std::strcmp (argv[i], "--runs") == 0)
            runs = std::max (1, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--program") == 0)
            program = argv[i + 1];
        else if (std::strcmp (argv[i], "--bare") == 0)
            bare = argv[i + 1];
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "bench_quit: no X display (run it under xvfb-run)\n");
        return 1;
    }

    // Held for the whole run: the program announces that it takes close
    // requests only where these atoms exist.
    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (display, name, False);

    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    // A window can vanish between being found and being used. Xlib's default handler would end the
    // bench on the resulting error; this one lets the run go on and be judged by its result.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    char homeTemplate[] = "/tmp/bench-quit-XXXXXX";
    const std::string home = mkdtemp (homeTemplate);
    std::filesystem::create_directories (home + "/.config");
    std::filesystem::create_directories (home + "/Documents");
    // Points the documents folder at the one in the temporary home, where measure looks for the
    // download's piece.
    std::ofstream (home + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";

    testing_support::PrivateBus systemBus;
    std::optional<testing_support::SleepAnnouncer> logind;

    if (systemBus.running())
        logind.emplace (systemBus.address, true);

    const auto standIn = startStandIn (home + "/standin");

    // The order matters: logind is empty when the bus does not run, and the first test keeps
    // isReady from being called on it.
    if (! systemBus.running() || ! waitFor ([&] { return logind->isReady(); }, 10000) || standIn < 0)
    {
        std::fprintf (stderr, "bench_quit: the private system bus, logind's stand-in or the update service's stand-in "
                              "(port %d) did not start\n", KESTRUNE_STANDIN_PORT);
        // startStandIn gives -1 on failure, and kill with -1 would signal every process the user
        // may signal.
        if (standIn > 0)
            kill (standIn, SIGTERM);
        std::filesystem::remove_all (home);
        return 1;
    }

    Bench bench { display, bare, program, home, systemBus.address, &*logind };
    // This order fixes the indices of the arrays below; the goal check reads the logind settings
    // as 2 and 3.
    const Setting settings[] = { Setting::bare, Setting::noSystemBus, Setting::logind, Setting::logindDownloading };
    std::vector<double> windowTimes[4], processTimes[4];
    int failed[4] = {};

    std::printf ("Quit: from the close request to the window's and the process's end, %d runs of each\n", runs);
    std::printf ("  program: %s\n  bare:    %s\n\n", program.c_str(), bare.c_str());
    std::printf ("run  %-30s  window gone  process gone\n", "who");

    for (int i = 1; i <= runs; ++i)
        for (int s = 0; s < 4; ++s)
        {
            // Turn the order each run, so no setting always follows the same one.
            const auto index = (s + i) % 4;
            const auto run = bench.measure (settings[index]);

            if (! run.closed)
            {
                ++failed[index];
                std::printf ("%3d  %-30s  %s\n", i, nameOf (settings[index]), run.problem);
                continue;
            }

            windowTimes[index].push_back (run.windowGoneMs);
            processTimes[index].push_back (run.processGoneMs);
            std::printf ("%3d  %-30s  %8.1f ms  %9.1f ms\n", i, nameOf (settings[index]), run.windowGoneMs, run.processGoneMs);
        }

    std::printf ("\nMedians (and the slowest run):\n");
    for (int s = 0; s < 4; ++s)
    {
        // For an empty range max_element returns the end, which must not be dereferenced.
        const auto slowest = processTimes[s].empty() ? 0.0 : *std::max_element (processTimes[s].begin(), processTimes[s].end());
        std::printf ("  %-30s  window gone %7.1f ms  process gone %7.1f ms  (slowest %7.1f ms; %d of %d did not end)\n",
                     nameOf (settings[s]), median (windowTimes[s]), median (processTimes[s]), slowest, failed[s], runs);
    }

    const auto worstWithLogind = std::max (processTimes[2].empty() ? 0.0 : *std::max_element (processTimes[2].begin(), processTimes[2].end()),
                                           processTimes[3].empty() ? 0.0 : *std::max_element (processTimes[3].begin(), processTimes[3].end()));
    // Failures have to be counted as well: a failed run leaves no time, so if all had failed the
    // slowest would read 0.0 ms and meet the goal.
    const bool met = worstWithLogind <= goalMs && failed[2] + failed[3] == 0;
    std::printf ("  slowest end with logind: %.1f ms  (goal <= %.0f ms: %s)\n", worstWithLogind, goalMs, met ? "met" : "missed");

    kill (standIn, SIGTERM);
    waitpid (standIn, nullptr, 0);
    logind.reset();
    std::filesystem::remove_all (home);
    return 0;
}
