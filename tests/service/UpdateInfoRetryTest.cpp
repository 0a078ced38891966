/*
 * Checks which failures of the first start-up request fetchUpdateInfo tries again and which it
 * passes on at once. In each case the version endpoint fails once and answers properly from then
 * on, while the link endpoint has a good answer throughout. The number of version requests then
 * shows whether there was a second attempt.
 */
#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateInfo.h"

#include <atomic>
#include <string>

using service_testing::messageOfThrown;

namespace
{
struct StartUpCase
{
    const char* label;
    int firstStatus;           // the version endpoint's first answer, then 200
    const char* retryAfter;    // with the first answer; nullptr for none
    bool succeeds;
    // 2 when the failure was followed by another attempt, 1 when it was passed on.
    int versionRequests;
};

class UpdateInfoAtStartUp : public ::testing::TestWithParam<StartUpCase> {};

// The start-up requests retry as a download does: a client-side failure and
// a busy service that says when, yes; a 503 that does not say, no.
TEST_P (UpdateInfoAtStartUp, RetriesWhatAnotherAttemptMayMend)
{
    const auto& c = GetParam();
    testing_support::LocalHttpServer http;
    std::atomic<int> versionRequests { 0 };

    http.server.Get ("/api/version", [&] (const httplib::Request&, httplib::Response& response)
    {
        // Raised before the comparison, so request number 1 alone gets the failing status.
        if (++versionRequests == 1)
        {
            response.status = c.firstStatus;

            if (c.retryAfter != nullptr)
                response.set_header ("Retry-After", c.retryAfter);

            return;
        }

        response.set_content (R"({"latestVersionNumber": 10203, "latestVersionString": "1.2.3", "minEditorVersion": 0})", "application/json");
    });
    http.server.Get ("/api/link", [] (const httplib::Request&, httplib::Response& response)
    {
        // The link is only read, never fetched, so nothing has to listen on its port.
        response.set_content (R"({"downloadLinks": ["http://127.0.0.1:1/files/kestrune.run"], "totalSize": 150000000})", "application/json");
    });
    http.start();
    const ServiceEndpoints endpoints (http.url ("/api/version"), http.url ("/api/link"));

    AsyncControlBlock control;

    if (c.succeeds)
        EXPECT_EQ (fetchUpdateInfo (endpoints, control)->latestVersionString, "1.2.3");
    else
        EXPECT_EQ (messageOfThrown<HttpError> ([&] { fetchUpdateInfo (endpoints, control); }), fmt::format ("HTTP error code {}", c.firstStatus));

    EXPECT_EQ (versionRequests, c.versionRequests);
}

// A Retry-After of 0 lets the next attempt follow without a wait. The two 503 cases differ in this
// header alone, which decides between a retry and an HttpError.
INSTANTIATE_TEST_SUITE_P (
    Cases, UpdateInfoAtStartUp,
    ::testing::Values (StartUpCase { "NotFoundOnce", 404, nullptr, true, 2 },
                       StartUpCase { "BusyWithRetryAfter", 503, "0", true, 2 },
                       StartUpCase { "TooManyRequestsWithRetryAfter", 429, "0", true, 2 },
                       StartUpCase { "BusyWithoutRetryAfter", 503, nullptr, false, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
} // namespace
