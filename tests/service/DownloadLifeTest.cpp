#include "RawHttpServer.h"
#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/download/DownloadJob.h"
#include "service/updates/UpdateInfo.h"

#include <fmt/format.h>

#include <chrono>
#include <regex>
#include <string>

using namespace std::chrono_literals;
using service_testing::messageOfThrown;
using service_testing::RawHttpServer;

namespace
{
// Limits small enough for a test to meet them in a second or two.
TransferLimits smallLimits()
{
    TransferLimits limits;
    limits.stallTimeout = 1000ms;
    limits.speedFloor = 0;
    limits.speedFloorTime = 1000ms;
    return limits;
}

// The one way these tests run the download job.
DownloadedInstaller runJob (const service_testing::TemporaryFolder& temporary, const std::string& link,
                            const DownloadSettings& settings = {}, std::vector<RetryNotice>* notices = nullptr)
{
    AsyncControlBlock control;
    return downloadInstaller (control, [] (double, double, std::string) {},
                              [notices] (const RetryNotice& notice) { if (notices != nullptr) notices->push_back (notice); },
                              temporary.folder.getFullPathName().toStdString(), link, 0, settings);
}

std::string get (const std::string& address, const TransferLimits& limits)
{
    AsyncControlBlock control;
    return httpGetText (control, address, limits);
}

int entriesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

const std::string longHeader = "X-Padding: " + std::string (180, 'p') + "\r\n";

struct TrickleCase
{
    const char* label;
    // What the server writes and how: a head, then a body.
    std::string head;
    std::chrono::milliseconds headPause;
    std::string body;
    std::chrono::milliseconds bodyPause;
    std::int64_t speedFloor;
    std::chrono::milliseconds deadline;
    // The reply, or the start of the ClientError's message.
    const char* expectedReply;
    const char* expectedFailure;
};

class Trickle : public ::testing::TestWithParam<TrickleCase> {};

// Bytes decide, whole lines do not: a head that arrives a byte at a time,
// each well inside the stall limit, is no stall (the limit is 1 s, one
// header line takes over 3 s); slower than the floor, head or body, or past
// the deadline, the request ends with a ClientError that says which.
TEST_P (Trickle, EndsOnlyBelowTheFloorOrPastTheDeadline)
{
    const auto& c = GetParam();
    RawHttpServer server ([&] (RawHttpServer& self, int socket, const std::string&)
    {
        // Without a body, bodyPause is how long the server then holds the connection.
        self.trickle (socket, c.head, c.headPause) && self.trickle (socket, c.body, c.bodyPause)
            && self.sleepFor (c.body.empty() ? c.bodyPause : 0ms);
    });

    auto limits = smallLimits();
    limits.speedFloor = c.speedFloor;
    limits.deadline = c.deadline;

    if (c.expectedFailure == nullptr)
    {
        EXPECT_EQ (get (server.url ("/reply"), limits), c.expectedReply);
        return;
    }

    const auto message = messageOfThrown<ClientError> ([&] { get (server.url ("/reply"), limits); });
    EXPECT_EQ (message.rfind (c.expectedFailure, 0), 0u) << message;
}

const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n" + longHeader + "\r\n";
const std::string fortyBytes = "{\"k\": \"0123456789012345678901234567890\"}";

INSTANTIATE_TEST_SUITE_P (
    Cases, Trickle,
    ::testing::Values (
        TrickleCase { "HeadByteByByte", okHead, 20ms, fortyBytes, 0ms, 0, 0ms, fortyBytes.c_str(), nullptr },
        TrickleCase { "BodyByteByByte", okHead, 0ms, fortyBytes, 20ms, 0, 0ms, fortyBytes.c_str(), nullptr },
        TrickleCase { "HeadBelowTheFloor", okHead, 20ms, fortyBytes, 0ms, 1000, 0ms, nullptr,
                      "Operation too slow: fewer than 1000 bytes per second for 1 seconds" },
        TrickleCase { "BodyBelowTheFloor", okHead, 0ms, fortyBytes, 100ms, 1000, 0ms, nullptr,
                      "Operation too slow: fewer than 1000 bytes per second for 1 seconds" },
        TrickleCase { "PastTheDeadline", okHead, 20ms, fortyBytes, 20ms, 0, 1000ms, nullptr,
                      "Operation timed out: no complete answer within 1 seconds" },
        TrickleCase { "SilentHead", okHead.substr (0, 20), 0ms, "", 2000ms, 0, 0ms, nullptr,
                      "Operation timed out: no data received for 1 seconds" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (TrickleDefaults, FloorAndDeadlineAreSet)
{
    const TransferLimits limits;
    EXPECT_EQ (limits.speedFloor, 1024);
    EXPECT_EQ (limits.speedFloorTime, 30s);
    EXPECT_EQ (limits.deadline, 0ms);
    EXPECT_EQ (replyTransferLimits().deadline, 30s);
}

TEST (TrickleDownload, TheJobEndsWithTheNamedReasonAndNoPiece)
{
    service_testing::TemporaryFolder temporary;
    RawHttpServer server ([] (RawHttpServer& self, int socket, const std::string&)
    {
        self.send (socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
            && self.trickle (socket, std::string (100000, 'x'), 50ms);
    });

    DownloadSettings settings;
    settings.transfer = smallLimits();
    settings.transfer.speedFloor = 1000;

    const auto message = messageOfThrown<ClientError> ([&] { runJob (temporary, server.url ("/files/kestrune.run"), settings); });
    EXPECT_TRUE (std::regex_match (message, std::regex ("transfer broke off after \\d+ of 100000 bytes: Operation too slow: "
                                                        "fewer than 1000 bytes per second for 1 seconds")))
        << message;
    // Four attempts, or more while attempts keep adding bytes, within the job's bound on those.
    EXPECT_GE (server.connectionCount(), 4);
    EXPECT_LE (server.connectionCount(), 20);
    EXPECT_EQ (entriesIn (temporary.folder), 0);
}

struct ResumedTrickleCase
{
    const char* label;
    // Each answer sends this many bytes at once, then the rest a byte at a time, slowly.
    std::size_t burst;
    int expectedRequests;
    bool completes;
};

class ResumedTrickle : public ::testing::TestWithParam<ResumedTrickleCase> {};

// A server that trickles and lets each attempt resume adds a few bytes every
// time: those attempts use up the retries and the download ends after four,
// with the trickle named. Attempts that bring real bytes before they slow
// down use none up, and the download gets to its end.
TEST_P (ResumedTrickle, UsesUpTheRetriesUnlessRealBytesCame)
{
    const auto& c = GetParam();
    service_testing::TemporaryFolder temporary;
    constexpr std::size_t size = 10000;
    const std::string body (size, 'x');
    std::atomic<int> requests { 0 };

    RawHttpServer server ([&] (RawHttpServer& self, int socket, const std::string& requestHead)
    {
        ++requests;
        std::size_t from = 0;
        const auto range = requestHead.find ("Range: bytes=");

        if (range != std::string::npos)
            from = std::stoul (requestHead.substr (range + 13));

        const auto head = from == 0
            ? fmt::format ("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: {}\r\n\r\n", size)
            : fmt::format ("HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes {}-{}/{}\r\nContent-Length: {}\r\n\r\n",
                           from, size - 1, size, size - from);
        const auto burstEnd = std::min (size, from + c.burst);

        self.send (socket, head) && self.send (socket, body.substr (from, burstEnd - from))
            && self.trickle (socket, body.substr (burstEnd), 300ms);
    });

    DownloadSettings settings;
    settings.transfer = smallLimits();
    settings.transfer.speedFloor = 1000;
    std::vector<RetryNotice> notices;

    if (c.completes)
    {
        const auto installer = runJob (temporary, server.url ("/files/kestrune.run"), settings, &notices);
        EXPECT_EQ (juce::File (installer.path).getSize(), (juce::int64) size);
        EXPECT_TRUE (notices.empty());
    }
    else
    {
        const auto message = messageOfThrown<ClientError> ([&] { runJob (temporary, server.url ("/files/kestrune.run"), settings, &notices); });
        EXPECT_TRUE (std::regex_match (message, std::regex ("transfer broke off after \\d+ of 10000 bytes: Operation too slow: "
                                                            "fewer than 1000 bytes per second for 1 seconds")))
            << message;
        ASSERT_EQ (notices.size(), 3u);

        for (int retry = 1; retry <= 3; ++retry)
            EXPECT_EQ (notices[(std::size_t) retry - 1].retry, retry);

        // The piece stays for Try Again: the network may mend a trickle.
        EXPECT_EQ (entriesIn (temporary.folder), 1);
    }

    EXPECT_EQ (requests, c.expectedRequests);
}

INSTANTIATE_TEST_SUITE_P (
    Bursts, ResumedTrickle,
    ::testing::Values (ResumedTrickleCase { "TrickleAlone", 0, 4, false },
                       ResumedTrickleCase { "RealBytesFirst", 2000, 5, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

struct HeadCase
{
    const char* label;
    std::string head;
    const char* expectedMessage;
};

class JudgedHead : public ::testing::TestWithParam<HeadCase> {};

// The head alone decides, and the same head would decide the same on every
// attempt: one request, a ServerError naming the fault, nothing left behind.
// Each head is followed by 1000 bytes, so a length taken as "unknown" would
// make a complete-looking installer.
TEST_P (JudgedHead, FailsAtOnceWithoutRetrying)
{
    const auto& c = GetParam();
    service_testing::TemporaryFolder temporary;
    RawHttpServer server ([&] (RawHttpServer& self, int socket, const std::string&)
    {
        self.send (socket, c.head) && self.send (socket, std::string (1000, 'x'));
    });

    DownloadSettings settings;
    settings.sizeLimit = 1500;
    settings.transfer = smallLimits();

    const auto message = messageOfThrown<ServerError> ([&] { runJob (temporary, server.url ("/files/kestrune.run"), settings); });
    EXPECT_TRUE (std::regex_match (message, std::regex (c.expectedMessage))) << message;
    EXPECT_EQ (server.connectionCount(), 1);
    EXPECT_EQ (entriesIn (temporary.folder), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Heads, JudgedHead,
    ::testing::Values (
        HeadCase { "AnnouncesTooLargeThenCloses", "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n", "file is too large" },
        HeadCase { "LengthBeyond64Bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
                   "server sent an unreadable Content-Length `99999999999999999999`" },
        HeadCase { "LengthOfNineteenDigits", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n",
                   "server sent an unreadable Content-Length `9223372036854775807`" },
        HeadCase { "LengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: 1000abc\r\n\r\n",
                   "server sent an unreadable (answer: .*Content-Length.*|Content-Length `1000abc`)" },
        HeadCase { "LengthNegative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
                   "server sent an unreadable (answer: .*Content-Length.*|Content-Length `-1`)" },
        HeadCase { "TwoLengths", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: 900\r\n\r\n",
                   "server sent an unreadable (answer: .*|Content-Length `900`)" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

class NeverWorkingLink : public ::testing::TestWithParam<const char*> {};

// Nothing about the network can mend these: no connection, no retry, no file.
TEST_P (NeverWorkingLink, FailsAtOnceAsAServerError)
{
    service_testing::TemporaryFolder temporary;
    RawHttpServer server ([] (RawHttpServer&, int, const std::string&) {});
    const auto link = fmt::format (fmt::runtime (GetParam()), server.port);

    const auto message = messageOfThrown<ServerError> ([&] { runJob (temporary, link); });
    EXPECT_EQ (message.rfind (fmt::format ("refused the address `{}`: ", link), 0), 0u) << message;
    EXPECT_EQ (server.connectionCount(), 0);
    EXPECT_EQ (entriesIn (temporary.folder), 0);
}

INSTANTIATE_TEST_SUITE_P (Links, NeverWorkingLink,
                          ::testing::Values ("http://127.0.0.1:{}/files/kestrune installer.run",
                                             "http://127.0.0.1:99999/files/kestrune.run?{}",
                                             "http://[::1/files/kestrune.run?{}",
                                             "http://127.0.0.1:{}:80/files/kestrune.run"));

struct BusyCase
{
    const char* label;
    int status;
    const char* retryAfter;   // nullptr: none sent
    bool succeeds;
    int requests;
    // The wait asked for, and so the least time between the two requests.
    std::chrono::milliseconds atLeastBetween;
};

class BusyServer : public ::testing::TestWithParam<BusyCase> {};

// A 429 or 503 that says when to come back is asked again then; a 503 that
// does not say stays a failure, as a Retry-After that cannot be read.
TEST_P (BusyServer, IsAskedAgainWhenItSaysWhen)
{
    const auto& c = GetParam();
    service_testing::TemporaryFolder temporary;
    testing_support::LocalHttpServer http;
    std::atomic<int> requests { 0 };
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    const auto body = service_testing::sampleBytes (2000);

    http.server.Get ("/files/.*", [&] (const httplib::Request&, httplib::Response& response)
    {
        arrivals.push_back (std::chrono::steady_clock::now());

        if (++requests > 1)
        {
            response.set_content (body, "application/octet-stream");
            return;
        }

        response.status = c.status;

        if (c.retryAfter != nullptr)
            response.set_header ("Retry-After", c.retryAfter);
    });
    http.start();

    const auto link = http.url ("/files/kestrune.run");

    if (c.succeeds)
    {
        std::vector<RetryNotice> notices;
        runJob (temporary, link, {}, &notices);
        // The notice tells the page how long the pause before the retry is.
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].retry, 1);
        EXPECT_EQ (notices[0].retryLimit, 3);
        EXPECT_EQ (notices[0].wait, c.atLeastBetween);
        juce::MemoryBlock data;
        installerTargetFile (temporary.folder, link).loadFileAsData (data);
        EXPECT_EQ (std::string ((const char*) data.getData(), data.getSize()), body);
        ASSERT_EQ (arrivals.size(), 2u);
        EXPECT_GE (arrivals[1] - arrivals[0], c.atLeastBetween);
    }
    else
    {
        const auto message = c.status >= 500 ? messageOfThrown<HttpError> ([&] { runJob (temporary, link); })
                                              : messageOfThrown<ClientError> ([&] { runJob (temporary, link); });
        EXPECT_EQ (message, fmt::format ("HTTP error code {}", c.status));
    }

    EXPECT_EQ (requests, c.requests);
}

INSTANTIATE_TEST_SUITE_P (
    Statuses, BusyServer,
    ::testing::Values (BusyCase { "ServiceUnavailableInOneSecond", 503, "1", true, 2, 1000ms },
                       BusyCase { "ServiceUnavailableNow", 503, "0", true, 2, 0ms },
                       BusyCase { "ServiceUnavailableUntilAPastDate", 503, "Sun, 06 Nov 1994 08:49:37 GMT", true, 2, 0ms },
                       BusyCase { "TooManyRequestsInOneSecond", 429, "1", true, 2, 1000ms },
                       BusyCase { "ServiceUnavailableWithoutRetryAfter", 503, nullptr, false, 1, 0ms },
                       BusyCase { "ServiceUnavailableUnreadableRetryAfter", 503, "soon", false, 1, 0ms },
                       BusyCase { "InternalErrorWithRetryAfter", 500, "0", false, 1, 0ms }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
} // namespace
