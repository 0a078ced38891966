#include "DownloadTestSupport.h"

#include "errors/Errors.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateInfo.h"
#include "tools/standin/ServiceReplies.h"

#include <mutex>
#include <optional>
#include <vector>

using download_testing::answerByHand;
using download_testing::breakOffAfter;
using download_testing::contentRange;
using download_testing::fileBytes;
using download_testing::namesIn;
using service_testing::messageOfThrown;

namespace
{
struct RefusalCase
{
    const char* label;
    // The link the download starts with (signature 1) is answered normally
    // this many times, the first of them broken off after breakOffAfter
    // bytes when that is not 0, and refused with firstRefusal from then on.
    int answersBeforeExpiry;
    std::size_t breakOffAfter;
    int firstRefusal;
    // What the update service hands out next (a path on the same server),
    // or nothing when it fails; how the server answers signature 2 (0: it
    // serves the file).
    std::optional<std::string> handedPath;
    int secondRefusal;
    // Signature and Range of each installer request; the failure's text, or
    // nothing for success.
    std::vector<std::string> expectedRequests;
    std::optional<std::string> expectedFailure;
};

class RefusedLink : public ::testing::TestWithParam<RefusalCase>
{
protected:
    const std::string body = service_testing::sampleBytes (300000);
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    std::mutex lock;
    std::vector<std::string> requests;
    int linkRequests = 0;
    int answersToTheFirst = 0;

    void SetUp() override
    {
        const auto& c = GetParam();

        http.server.Get ("/version", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (service_replies::versionReply (10000, "1.0.0", 1), "application/json"); });

        http.server.Get ("/link", [this, c] (const httplib::Request&, httplib::Response& response)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                ++linkRequests;
            }

            if (! c.handedPath)
            {
                response.status = 500;
                return;
            }

            response.set_content (service_replies::linkReply (http.url (*c.handedPath), (long long) body.size()), "application/json");
        });

        http.server.Get ("/(files|mirror)/.*", [this, c] (const httplib::Request& request, httplib::Response& response)
        {
            const auto signature = request.get_param_value ("signature");
            const auto range = request.get_header_value ("Range");
            int answered = 0;
            {
                const std::lock_guard<std::mutex> guard (lock);
                requests.push_back (signature + " " + range);
                answered = signature == "1" ? answersToTheFirst++ : 0;
            }

            const auto refusal = signature == "1" ? (answered >= c.answersBeforeExpiry ? c.firstRefusal : 0) : c.secondRefusal;

            if (refusal != 0)
                return answerByHand (request, response, refusal, {}, "expired");

            if (signature == "1" && answered == 0 && c.breakOffAfter > 0)
            {
                response.set_header ("ETag", "\"v1\"");
                return breakOffAfter (response, body, c.breakOffAfter);
            }

            std::size_t from = 0;

            if (request.get_header_value ("If-Range") == "\"v1\"" && std::sscanf (range.c_str(), "bytes=%zu-", &from) == 1)
                return answerByHand (request, response, 206,
                                     { { "ETag", "\"v1\"" }, { "Content-Range", contentRange (from, body.size() - 1, body.size()) } },
                                     body.substr (from));

            answerByHand (request, response, 200, { { "ETag", "\"v1\"" } }, body);
        });

        http.start();
    }

    DownloadedInstaller download()
    {
        DownloadSettings settings;
        settings.freshLink = [endpoints = ServiceEndpoints (http.url ("/version"), http.url ("/link"))] (const AsyncControlBlock& job)
        {
            const auto fresh = fetchUpdateInfo (endpoints, job);
            return FreshLink { fresh->downloadLink, fresh->totalSize };
        };

        return download_testing::runDownloadJob (control, temporary.folder, http.url ("/files/kestrune.run?signature=1"),
                                                 (std::int64_t) body.size(), {}, settings);
    }
};

// A refused link is asked for again once, and the download goes on with the
// fresh one, from the piece it has when that names the same file at the same
// place. Anything else ends with the first refusal's own text, nothing left
// behind, and the service asked at most once.
TEST_P (RefusedLink, IsReplacedOnceByTheServicesFreshLink)
{
    const auto& c = GetParam();

    if (c.expectedFailure)
    {
        EXPECT_EQ (messageOfThrown<ClientError> ([&] { download(); }), *c.expectedFailure);
        EXPECT_TRUE (namesIn (temporary.folder).empty());
    }
    else
    {
        const auto installer = download();
        EXPECT_TRUE (fileBytes (juce::File (installer.path)) == body);
        EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
    }

    EXPECT_EQ (requests, c.expectedRequests);
    EXPECT_EQ (linkRequests, 1);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RefusedLink,
    ::testing::Values (
        RefusalCase { "Unauthorized", 0, 0, 401, "/files/kestrune.run?signature=2", 0, { "1 ", "2 " }, std::nullopt },
        RefusalCase { "Forbidden", 0, 0, 403, "/files/kestrune.run?signature=2", 0, { "1 ", "2 " }, std::nullopt },
        RefusalCase { "Gone", 0, 0, 410, "/files/kestrune.run?signature=2", 0, { "1 ", "2 " }, std::nullopt },
        RefusalCase { "ExpiredMidwayResumesThePiece", 1, 100000, 403, "/files/kestrune.run?signature=2", 0,
                      { "1 ", "1 bytes=100000-", "2 bytes=100000-" }, std::nullopt },
        RefusalCase { "ExpiredMidwayElsewhereStartsOver", 1, 100000, 403, "/mirror/kestrune.run?signature=2", 0,
                      { "1 ", "1 bytes=100000-", "2 " }, std::nullopt },
        RefusalCase { "FreshLinkRefusedToo", 0, 0, 403, "/files/kestrune.run?signature=2", 410, { "1 ", "2 " },
                      "HTTP error code 403" },
        RefusalCase { "ServiceFails", 0, 0, 401, std::nullopt, 0, { "1 " }, "HTTP error code 401" },
        RefusalCase { "AnotherInstaller", 0, 0, 410, "/files/other.run?signature=2", 0, { "1 " }, "HTTP error code 410" },
        RefusalCase { "TheSameLinkAgain", 0, 0, 403, "/files/kestrune.run?signature=1", 0, { "1 " }, "HTTP error code 403" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
} // namespace
