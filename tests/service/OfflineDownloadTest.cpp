#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/download/DownloadJob.h"
#include "service/computer/NetworkGate.h"

#include <atomic>
#include <optional>
#include <string>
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

struct OfflineCase
{
    const char* label;
    // The first cutFor requests get no answer, the next missingFor a 404.
    int cutFor;
    int missingFor;
    bool networkAvailable;
    std::chrono::milliseconds offlinePause;
    int expectedRequests;
    // The ClientError's text (empty: any), unless the download succeeds.
    std::optional<std::string> expectedFailure;
    bool noticesOffline;
};

class OfflineAttempts : public FlakyInstaller, public ::testing::WithParamInterface<OfflineCase> {};

// Six failures are more than the retries allow. Made without a network they
// use none up, and every attempt is made all the same; with the network there
// they use the retries up as before. A server that answered was reached: its
// failures use the retries up even while the monitor says there is no network.
TEST_P (OfflineAttempts, UseUpRetriesOnlyWhenTheNetworkWasThereOrAnswered)
{
    const auto& c = GetParam();
    cutFor = c.cutFor;
    missingFor = c.missingFor;
    auto gate = std::make_shared<NetworkGate>();
    gate->set (c.networkAvailable);
    DownloadSettings settings;
    settings.network = gate;
    settings.offlinePause = c.offlinePause;
    std::vector<RetryNotice> notices;
    const RetryFunction onRetry = [&] (const RetryNotice& notice) { notices.push_back (notice); };

    if (c.expectedFailure)
    {
        const auto message = service_testing::messageOfThrown<ClientError> ([&] { download (settings, onRetry); });

        if (! c.expectedFailure->empty())
        {
            EXPECT_EQ (message, *c.expectedFailure);
        }
    }
    else
    {
        const auto installer = download (settings, onRetry);
        EXPECT_EQ (juce::File (juce::String::fromUTF8 (installer.path.c_str())).getSize(), 5000);
    }

    EXPECT_EQ (requests, c.expectedRequests);
    ASSERT_EQ (notices.size(), (std::size_t) c.expectedRequests - 1);

    for (std::size_t i = 0; i < notices.size(); ++i)
    {
        EXPECT_EQ (notices[i].offline, c.noticesOffline);
        EXPECT_EQ (notices[i].retry, c.noticesOffline ? 0 : (int) i + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, OfflineAttempts,
    ::testing::Values (
        OfflineCase { "UnansweredWithoutANetwork", 6, 0, false, std::chrono::milliseconds (10), 7, std::nullopt, true },
        OfflineCase { "UnansweredWithANetwork", 6, 0, true, std::chrono::milliseconds (30000), 4, "", false },
        OfflineCase { "AnsweredWithoutANetwork", 0, 6, false, std::chrono::hours (1), 4, "HTTP error code 404", false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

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
