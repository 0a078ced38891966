#include "ServiceTestSupport.h"
#include "DownloadTestSupport.h"
#include "RawHttpServer.h"

#include "errors/Failure.h"
#include "model/FailureCause.h"
#include "service/download/DownloadJob.h"
#include "service/retry/RetryTable.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateInfo.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Every failure kind the job and the update-info requests meet, through the
// real job against a loopback server: what the retry table decides for the
// failure they end with is what they did, and the offline sentence follows
// the same table.
namespace
{
using Respond = std::function<void (int request, httplib::Response&)>;

constexpr int retryLimit = 3;
const std::string body = service_testing::sampleBytes (20000);
// A SHA-256 digest the body never has.
const std::string wrongDigest = "sha-256=:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=:";

Respond status (int code, const char* retryAfter = nullptr)
{
    return [code, retryAfter] (int, httplib::Response& response)
    {
        response.status = code;

        if (retryAfter != nullptr)
            response.set_header ("Retry-After", retryAfter);
    };
}

Respond file (std::vector<std::pair<std::string, std::string>> fields = {})
{
    return [fields] (int, httplib::Response& response)
    {
        for (const auto& [name, value] : fields)
            response.set_header (name, value);

        response.set_content (body, "application/octet-stream");
    };
}

Respond chunked (std::size_t length)
{
    return [length] (int, httplib::Response& response) { download_testing::sendChunked (response, body.substr (0, length)); };
}

struct Case
{
    const char* name;
    Respond respond;
    std::int64_t announcedSize;
    bool renewsLinks;
    FailureKind kind;          // of the failure the job ends with
    NextStep step;             // the table's word on that failure
    int requests;              // that the job made in all
};

struct Ending
{
    Failure failure;
    int requests = 0;
    int freshLinks = 0;
};

Ending download (const Case& c)
{
    testing_support::LocalHttpServer http;
    std::atomic<int> requests { 0 };
    http.server.Get ("/files/.*", [&] (const httplib::Request&, httplib::Response& response) { c.respond (++requests, response); });
    http.start();

    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    Ending ending;
    DownloadSettings settings;

    // A fresh link is the same link again: the server refuses it as well.
    if (c.renewsLinks)
        settings.freshLink = [&] (const AsyncControlBlock&)
        {
            ++ending.freshLinks;
            return FreshLink { http.url ("/files/kestrune.run?again"), 0 };
        };

    try
    {
        downloadInstaller (control, [] (double, double, std::string) {}, [] (const RetryNotice&) {},
                           temporary.folder.getFullPathName().toStdString(), http.url ("/files/kestrune.run"), c.announcedSize,
                           settings);
        ADD_FAILURE() << c.name << ": the download succeeded";
    }
    catch (const std::exception& e)
    {
        ending.failure = failureOf (e);
    }

    ending.requests = requests;
    return ending;
}

RetryContext contextOf (const Case& c)
{
    RetryContext context;
    context.linkCanBeRenewed = c.renewsLinks;
    return context;
}

TEST (RetryTable, TheJobDoesWhatTheTableSays)
{
    using K = FailureKind;
    using S = NextStep;
    const auto all = 1 + retryLimit;

    const std::vector<Case> cases {
        { "404, asked again at once", status (404, "0"), 0, false, K::notFound, S::afterServersWait, all },
        { "404, asked again after the backoff", status (404), 0, false, K::notFound, S::afterBackoff, all },
        { "429 with a wait", status (429, "0"), 0, false, K::serverBusy, S::afterServersWait, all },
        { "503 with a wait", status (503, "0"), 0, false, K::serverBusy, S::afterServersWait, all },
        { "503 without a wait", status (503), 0, false, K::serverBusy, S::never, 1 },
        { "500, even with a wait", status (500, "0"), 0, false, K::serverBusy, S::never, 1 },
        { "304, a status this program cannot use", status (304, "0"), 0, false, K::unusableAnswer, S::afterServersWait, all },
        { "407 from a server", status (407, "0"), 0, false, K::proxy, S::afterServersWait, all },
        // The refusal ends the download once the fresh link is refused too.
        { "403 with a fresh link to be had", status (403, "0"), 0, true, K::serverBusy, S::withFreshLink, 2 },
        { "403 without", status (403, "0"), 0, false, K::serverBusy, S::afterServersWait, all },
        { "410 with a fresh link to be had", status (410), 0, true, K::notFound, S::withFreshLink, 2 },
        // Fetched whole once more, then it is the server's file that is wrong.
        { "a digest the file does not match", file ({ { "Repr-Digest", wrongDigest } }), 0, false, K::damagedFile, S::never, 2 },
        { "ends before the announced size", chunked (body.size() / 2), (std::int64_t) body.size(), false, K::sizeMismatch, S::never, 2 },
        { "more than announced", chunked (body.size()), (std::int64_t) body.size() / 2, false, K::sizeMismatch, S::never, 1 },
        { "a length the update service did not announce", file(), (std::int64_t) body.size() + 1, false, K::sizeMismatch, S::never, 1 },
        { "a redirect to ftp", [] (int, httplib::Response& response) { response.set_redirect ("ftp://127.0.0.1/kestrune.run"); },
          0, false, K::unusableAnswer, S::never, 1 },
    };

    for (const auto& c : cases)
    {
        const auto ending = download (c);
        EXPECT_EQ (ending.failure.kind(), c.kind) << c.name << ": " << ending.failure.detail;
        EXPECT_EQ (nextStep (ending.failure.facts, contextOf (c)), c.step) << c.name;
        EXPECT_EQ (ending.requests, c.requests) << c.name;
        EXPECT_EQ (ending.freshLinks, c.step == S::withFreshLink ? 1 : 0) << c.name;
    }
}

// A head over curl's limits is sent the same way again: an answer this
// program cannot use, from a server that was reached, asked for once.
TEST (RetryTable, AHeadOverCurlsLimitIsAnAnswerNotANetworkFailure)
{
    struct HeadCase
    {
        const char* name;
        std::string fields;
    };

    std::string manyFields;

    for (int i = 0; i < 400; ++i)
        manyFields += "X-Field-" + std::to_string (i) + ": " + std::string (1000, 'a') + "\r\n";

    const HeadCase cases[] = {
        { "one line over 100 KiB", "X-Long: " + std::string (200 * 1024, 'a') + "\r\n" },
        { "a head over 300 KiB", manyFields },
    };

    for (const auto& c : cases)
    {
        service_testing::RawHttpServer server ([&] (service_testing::RawHttpServer& self, int socket, const std::string&)
        {
            self.send (socket, "HTTP/1.1 200 OK\r\n" + c.fields + "Content-Length: 2\r\n\r\nhi");
        });
        service_testing::TemporaryFolder temporary;
        AsyncControlBlock control;
        Failure failure;

        try
        {
            downloadInstaller (control, [] (double, double, std::string) {}, [] (const RetryNotice&) {},
                               temporary.folder.getFullPathName().toStdString(), server.url ("/files/kestrune.run"), 2);
            ADD_FAILURE() << c.name << ": the download succeeded";
        }
        catch (const std::exception& e)
        {
            failure = failureOf (e);
        }

        EXPECT_EQ (failure.kind(), FailureKind::unusableAnswer) << c.name << ": " << failure.detail;
        EXPECT_EQ (failure.facts.status, 0) << c.name;
        EXPECT_EQ (nextStep (failure.facts), NextStep::never) << c.name;
        EXPECT_EQ (server.connectionCount(), 1) << c.name;
    }
}

// The update-info requests read the same table: what the job asks again,
// they ask again, with their own retries.
TEST (RetryTable, TheUpdateInfoRequestsDoWhatTheTableSays)
{
    struct StatusCase
    {
        int status;
        const char* retryAfter;
        NextStep step;
    };

    const StatusCase cases[] = {
        { 404, "0", NextStep::afterServersWait }, { 429, "0", NextStep::afterServersWait },
        { 503, "0", NextStep::afterServersWait }, { 503, nullptr, NextStep::never },
        { 500, "0", NextStep::never },            { 403, "0", NextStep::afterServersWait },
    };

    for (const auto& c : cases)
    {
        testing_support::LocalHttpServer http;
        std::atomic<int> requests { 0 };
        http.server.Get ("/api/version", [&] (const httplib::Request&, httplib::Response& response)
        {
            ++requests;
            status (c.status, c.retryAfter) (0, response);
        });
        http.start();
        const ServiceEndpoints endpoints (http.url ("/api/version"), http.url ("/api/link"));
        AsyncControlBlock control;
        Failure failure;

        try
        {
            fetchUpdateInfo (endpoints, control, nullptr, retryLimit);
            ADD_FAILURE() << c.status << ": the request succeeded";
        }
        catch (const std::exception& e)
        {
            failure = failureOf (e);
        }

        EXPECT_EQ (nextStep (failure.facts), c.step) << c.status;
        EXPECT_EQ (requests, c.step == NextStep::never ? 1 : 1 + retryLimit) << c.status;
    }
}

// What the job and the requests wait for the network with, the pages explain
// as offline while there is none: one column of the table, read by both.
TEST (RetryTable, TheOfflineSentenceFollowsTheTable)
{
    for (int k = 0; k <= (int) FailureKind::gaveWay; ++k)
    {
        const auto kind = (FailureKind) k;
        const auto offline = failureCauseOf (Failure { FailureFacts { kind }, "x" }, false).kind == FailureKind::offline;
        EXPECT_EQ (offline, ruleFor (kind).curedByTheNetwork) << k;

        // Nothing reached with no network: only what the network cures waits for it.
        RetryContext noNetwork;
        noNetwork.networkAvailable = false;
        const auto waits = nextStep (FailureFacts { kind }, noNetwork) == NextStep::whenNetworkIsBack;
        EXPECT_EQ (waits, ruleFor (kind).curedByTheNetwork && ruleFor (kind).retried) << k;
    }
}
} // namespace
