/*
 * Checks that a connect to a silent bus ends, either by its time-out or because the SessionBus is
 * destroyed. MuteBus accepts connections on a Unix socket from a thread of its own and never
 * answers, so the client stays stuck waiting for a greeting. The tests pump the message loop until
 * the bus has settled or a connection was accepted, and then compare the task count with the one
 * before, to show that the worker has gone.
 */
#include "desktop/SessionBus.h"
#include "support/TestTasks.h"

#include "support/MessageLoop.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
// A session bus socket that accepts connections and never says a word.
class MuteBus
{
public:
    MuteBus()
    {
        folder.createDirectory();
        const auto path = folder.getChildFile ("bus").getFullPathName().toStdString();
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Cuts the path at the size of sun_path, so the temporary folder's path has to be short
        // enough to fit.
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 8);
        busAddress = "unix:path=" + path;

        acceptor = std::thread ([this]
        {
            while (! stopping)
            {
                // The 20 ms limit lets the loop look at stopping regularly; a blocking accept
                // would keep the destructor's join waiting.
                pollfd waiting { listener, POLLIN, 0 };

                if (::poll (&waiting, 1, 20) > 0)
                    if (const auto socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC); socket >= 0)
                    {
                        ++accepted;
                        // Kept open on purpose: a closed socket would end the client's connect
                        // with an error, and the time-out would go untested.
                        held.push_back (socket);
                    }
            }
        });
    }

    ~MuteBus()
    {
        // After the join the acceptor no longer touches held, so the list needs no lock.
        stopping = true;
        acceptor.join();

        for (const auto socket : held)
            ::close (socket);

        ::close (listener);
        folder.deleteRecursively();
    }

    const juce::File folder { testing_support::makeTemporaryFolder ("kestrune-mute-bus") };
    std::string busAddress;
    // Atomic because the acceptor counts while the test thread polls it.
    std::atomic<int> accepted { 0 };

private:
    int listener = -1;
    std::atomic<bool> stopping { false };
    std::vector<int> held;
    std::thread acceptor;
};

// Without a time-out the connect waits for the bus's greeting for good,
// and the bus never settles.
TEST (SessionBusConnect, ABusThatNeverAnswersCountsAsNoBusAfterTheTimeOut)
{
    MuteBus mute;
    // The tasks are shared between tests, so the count is compared with its earlier value, not
    // with zero.
    const auto tasksBefore = testing_support::testTasks().count();
    SessionBus bus (testing_support::testTasks(), mute.busAddress, 300ms);
    bool sent = false;

    bus.post ([&] (GDBusConnection*) { sent = true; });

    // The limit here is a hundred times the bus's own 300 ms, so a slow machine does not fail the
    // test.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return bus.isSettled(); }, 30000)) << "the connect never ended";
    EXPECT_FALSE (bus.isOpen());
    EXPECT_FALSE (sent);
    // Shows that the connect did reach the socket and did not fail earlier for some other reason.
    EXPECT_GE (mute.accepted.load(), 1);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return testing_support::testTasks().count() == tasksBefore; }, 30000))
        << "the worker that connected still runs";
}

// A bus object that goes while its connect waits takes the connect with it:
// the worker ends long before the time-out (an hour here).
TEST (SessionBusConnect, DestroyingTheBusEndsItsConnect)
{
    MuteBus mute;
    const auto tasksBefore = testing_support::testTasks().count();

    {
        SessionBus bus (testing_support::testTasks(), mute.busAddress, std::chrono::hours (1));
        bus.post ([] (GDBusConnection*) {});
        // Makes sure that the connect is under way before the block ends and destroys the bus;
        // otherwise there might be nothing to break off.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return mute.accepted.load() >= 1; }, 30000));
        EXPECT_FALSE (bus.isSettled());
    }

    // Thirty seconds is far below the hour, so the time-out cannot be what ends the worker.
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return testing_support::testTasks().count() == tasksBefore; }, 30000))
        << "the worker that connected still runs";
}
} // namespace
