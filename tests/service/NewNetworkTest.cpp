#include "ServiceTestSupport.h"

#include "service/download/DownloadJob.h"
#include "service/computer/NetworkGate.h"
#include "service/computer/NetworkWatch.h"
#include "support/MessageLoop.h"
#include "support/Namespaces.h"
#include "support/TestTasks.h"
#include "support/UpdateServiceDouble.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::pumpFor;
using testing_support::pumpUntil;

TEST (NewNetwork, AQuietTransferStartsAgainAtOnceOnAChangeOfTheNetwork)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("NewNetworkChild.DISABLED_AQuietTransferStartsAgain");
}

// In a private network the test changes the network as a laptop does (a new
// link, a route out coming and going) while a download's transfer has had no
// byte for over a second: the transfer is dropped and the rest asked for at
// once, as GIO's monitor reports the change, with no retry used. The stall
// limit is out of reach, so only the change can end the quiet transfer. The
// server is on loopback, which each of these changes leaves working.
TEST (NewNetworkChild, DISABLED_AQuietTransferStartsAgain)
{
    SKIP_CHILD_UNLESS (testing_support::bringLoopbackUp());
    // Links without IPv6 change once, when they are made, and not again when
    // their link-local addresses come (a kernel without IPv6 has no such file).
    std::ofstream ("/proc/sys/net/ipv6/conf/default/disable_ipv6") << 1;

    struct Case
    {
        const char* name;
        const char* command;
    };

    const Case cases[] {
        { "a new link", "ip link add va type veth peer name vb && ip addr add 10.7.0.1/24 dev va "
                        "&& ip link set vb up && ip link set va up" },
        { "a route out", "ip route add default via 10.7.0.2 dev va" },
        { "the route out gone", "ip route del default" },
        { "another link instead", "ip link del va && ip link add wa type veth peer name wb "
                                  "&& ip addr add 10.8.0.1/24 dev wa && ip link set wb up && ip link set wa up" },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        testing_support::UpdateServiceDouble service;
        service.setInstallerFields ({ { "ETag", "\"v1\"" } });
        // The first answer stops after its first piece; only a request for the rest gets more.
        service.releaseInstaller = false;
        service.resumedAnswersFlow = true;

        int told = 0;
        NetworkWatch watch (testing_support::testTasks(), [&] (NetworkState) { ++told; });
        ASSERT_TRUE (pumpUntil ([&] { return told > 0; }));

        DownloadSettings settings;
        settings.network = watch.gate();
        settings.transfer.stallTimeout = std::chrono::hours (1);
        service_testing::TemporaryFolder temporary;
        AsyncControlBlock control;
        std::atomic<double> bytes { 0.0 };
        std::atomic<int> retries { 0 };
        std::atomic<bool> ended { false };
        std::string failure;

        std::thread worker ([&]
        {
            try
            {
                downloadInstaller (control, [&] (double done, double, std::string) { bytes = done; },
                                   [&] (const RetryNotice&) { ++retries; }, temporary.folder.getFullPathName().toStdString(),
                                   service.installerUrl(), (std::int64_t) service.installerBytes.size(), settings);
            }
            catch (const std::exception& e)
            {
                failure = e.what();
            }

            ended = true;
        });

        ASSERT_TRUE (pumpUntil ([&] { return bytes == (double) service.firstPiece; }));

        // Quiet alone changes nothing.
        pumpFor (1500);
        EXPECT_EQ (1, service.installerRequests.load());

        EXPECT_EQ (0, std::system (row.command));
        const auto done = pumpUntil ([&] { return ended.load(); }, 20000);

        if (! done)
            control.requestCancel();

        worker.join();
        ASSERT_TRUE (done);
        EXPECT_EQ ("", failure);
        EXPECT_EQ (service.installerBytes, temporary.folder.getChildFile (service.installerName).loadFileAsString().toStdString());
        EXPECT_EQ ((std::vector<std::string> { "", "bytes=131072-" }), service.installerRanges());
        EXPECT_EQ (0, retries.load());
    }

    testing_support::reportToParent (testing_support::childPassed);
}

// Just after waking the network may not be back although the monitor still
// says it is: attempts that reach no one use no retry until one is answered.
TEST (WakingDownload, AttemptsThatReachNoOneJustAfterWakingUseNoRetry)
{
    // A port nothing listens on, until the test serves the installer there.
    int port = 0;
    {
        testing_support::LocalHttpServer probe;
        probe.start();
        port = probe.port;
    }

    const auto gate = std::make_shared<NetworkGate>();
    DownloadSettings settings;
    settings.network = gate;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    std::atomic<int> retries { 0 };
    std::string failure;

    // The computer has just woken.
    gate->setAsleep (true);
    gate->setAsleep (false);
    std::thread worker ([&]
    {
        try
        {
            downloadInstaller (control, [] (double, double, std::string) {}, [&] (const RetryNotice&) { ++retries; },
                               temporary.folder.getFullPathName().toStdString(),
                               "http://127.0.0.1:" + std::to_string (port) + "/kestrune.run", 5000, settings);
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
    });

    // Refused at once, attempts come every half second meanwhile.
    std::this_thread::sleep_for (std::chrono::milliseconds (1200));

    httplib::Server server;
    server.Get ("/kestrune.run", [] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content (std::string (5000, 'k'), "application/octet-stream");
    });
    const auto bound = server.bind_to_port ("127.0.0.1", port);
    std::thread serving ([&] { if (bound) server.listen_after_bind(); });

    if (! bound)
        control.requestCancel();

    worker.join();
    server.stop();
    serving.join();
    ASSERT_TRUE (bound);
    EXPECT_EQ ("", failure);
    EXPECT_EQ (0, retries.load());
    EXPECT_EQ (std::string (5000, 'k'), temporary.folder.getChildFile ("kestrune.run").loadFileAsString().toStdString());
}
