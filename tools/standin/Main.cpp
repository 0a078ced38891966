#include "StandInOptions.h"
#include "StandInServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <pthread.h>

// The stand-in update service. Stops cleanly on SIGINT or SIGTERM.
int main (int argc, char** argv)
{
    std::string error;
    const auto options = parseStandInOptions (argc, argv, error);

    if (! options)
    {
        std::fprintf (stderr, "kestrune-standin: %s\n%s", error.c_str(), standInUsage());
        return 2;
    }

    std::error_code folderError;
    std::filesystem::create_directories (options->folder, folderError);

    if (folderError)
    {
        std::fprintf (stderr, "kestrune-standin: cannot create %s: %s\n", options->folder.c_str(), folderError.message().c_str());
        return 1;
    }

    if (options->sampleBytes && ! writeSampleFile (options->folder + "/" + options->installer, *options->sampleBytes))
    {
        std::fprintf (stderr, "kestrune-standin: cannot write the sample installer\n");
        return 1;
    }

    // The signals are taken by one thread with sigwait, never by a handler, so
    // that stopping the server happens in ordinary code.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    StandInServer server (*options);

    if (! server.bind())
    {
        std::fprintf (stderr, "kestrune-standin: cannot listen on 127.0.0.1:%d\n", options->port);
        return 1;
    }

    std::atomic<bool> serving { true };
    std::thread signalWatcher ([&server, &serving, stopSignals]
    {
        int signalNumber = 0;
        sigwait (&stopSignals, &signalNumber);

        // A signal that comes before the server is running must still stop it.
        while (serving)
        {
            server.stop();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });

    std::printf ("listening on %s://127.0.0.1:%d\n", server.scheme(), server.port());
    std::fflush (stdout);

    server.run();

    // When the server ended on its own, the watcher is still waiting: wake it.
    serving = false;
    pthread_kill (signalWatcher.native_handle(), SIGTERM);
    signalWatcher.join();
    return 0;
}
