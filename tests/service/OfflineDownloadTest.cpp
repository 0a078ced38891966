#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/DownloadJob.h"
#include "service/NetworkGate.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// An installer that is missing (404) for the first few requests.
class FlakyInstaller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        http.server.Get ("/files/kestrune.run", [this] (const httplib::Request&, httplib::Response& response)
        {
            // The first ones get their head and then a closed connection: no
            // answer, as when the network is gone.
            if (++requests <= cutFor)
            {
                response.set_content_provider (5000, "application/octet-stream",
                                               [] (size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }

            if (requests <= cutFor + missingFor)
            {
                response.status = 404;
                return;
            }

            response.set_content (std::string (5000, 'k'), "application/octet-stream");
        });
        http.start();
    }

    DownloadedInstaller download (const DownloadSettings& settings, const RetryFunction& onRetry)
    {
        return downloadInstaller (control, [] (double, double, std::string) {}, onRetry,
                                  temporary.folder.getFullPathName().toStdString(), http.url ("/files/kestrune.run"), 5000, settings);
    }

    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    std::atomic<int> requests { 0 };
    int cutFor = 0;
    int missingFor = 0;
};
} // namespace

// Six failures are more than the retries allow, but made without a network
// they use none up; every attempt is made all the same.
TEST_F (FlakyInstaller, AttemptsWithoutANetworkUseUpNoRetry)
{
    cutFor = 6;
    auto gate = std::make_shared<NetworkGate>();
    gate->set (false);
    DownloadSettings settings;
    settings.network = gate;
    settings.offlinePause = std::chrono::milliseconds (10);
    std::vector<RetryNotice> notices;

    const auto installer = download (settings, [&] (const RetryNotice& notice) { notices.push_back (notice); });

    EXPECT_EQ (juce::File (juce::String::fromUTF8 (installer.path.c_str())).getSize(), 5000);
    EXPECT_EQ (requests, 7);
    ASSERT_EQ (notices.size(), 6u);

    for (const auto& notice : notices)
    {
        EXPECT_TRUE (notice.offline);
        EXPECT_EQ (notice.retry, 0);
    }
}

// With the network there, the same failures use the retries up as before.
TEST_F (FlakyInstaller, WithANetworkTheRetriesRunOut)
{
    cutFor = 6;
    DownloadSettings settings;
    settings.network = std::make_shared<NetworkGate>();

    EXPECT_THROW (download (settings, [] (const RetryNotice&) {}), ClientError);
    EXPECT_EQ (requests, 4);
}

// A server that answered was reached: its failures use the retries up even
// while the monitor says there is no network.
TEST_F (FlakyInstaller, AnAnswerIsNeverTakenForAMissingNetwork)
{
    missingFor = 6;
    auto gate = std::make_shared<NetworkGate>();
    gate->set (false);
    DownloadSettings settings;
    settings.network = gate;
    settings.offlinePause = std::chrono::hours (1);

    EXPECT_EQ (service_testing::messageOfThrown<ClientError> ([&] { download (settings, [] (const RetryNotice&) {}); }), "HTTP error code 404");
    EXPECT_EQ (requests, 4);
}

// The wait ends when the network comes back, not when the pause is over.
TEST_F (FlakyInstaller, TheNextAttemptStartsWhenTheNetworkComesBack)
{
    cutFor = 1;
    auto gate = std::make_shared<NetworkGate>();
    gate->set (false);
    DownloadSettings settings;
    settings.network = gate;
    settings.offlinePause = std::chrono::hours (1);

    // The notice comes on the worker just before it waits; the network comes
    // back a little later, while it waits (else the test would wait an hour).
    std::thread network;
    const auto installer = download (settings, [&] (const RetryNotice&)
    {
        network = std::thread ([gate]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            gate->set (true);
        });
    });
    network.join();

    EXPECT_EQ (requests, 2);
    EXPECT_FALSE (installer.path.empty());
}
