/*
 * Checks how fetchUpdateInfo asks for the version and then the link and condenses both replies,
 * and how httpGetText sorts its failures into error classes. UpdateServiceStub answers both paths
 * and records what reached them; the FetchUpdateInfo tests change its answers and then call fetch.
 * HttpGetText serves one handler under /reply, and since answer also starts the server, it has to
 * come before get. Two tests at the end wait out the client's real 8-second limit.
 */
#include "ServiceTestSupport.h"

#include "async/TaskRunner.h"
#include "errors/Errors.h"
#include "service/download/DownloadJob.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/transport/SharedConnections.h"
#include "service/updates/UpdateInfo.h"
#include "support/MessageLoop.h"
#include "support/TestTasks.h"

#include <fmt/format.h>

using service_testing::messageOfThrown;
using service_testing::secondsOf;

namespace
{
const std::string versionReply = R"({"latestVersionNumber": 10203, "latestVersionString": "1.2.3", "minEditorVersion": 10000})";
const std::string linkReply = R"({"downloadLinks": ["http://127.0.0.1:1/files/kestrune.run"], "totalSize": 150000000})";

// A stand-in update service whose answers each test sets.
class UpdateServiceStub
{
public:
    // Handlers go in before the start, and the endpoints are built after it because the port in
    // their addresses is known only then.
    UpdateServiceStub()
    {
        serve ("/api/version", version);
        serve ("/api/link", link);
        http.start();
        endpoints = ServiceEndpoints (http.url ("/api/version"), http.url ("/api/link"));
    }

    struct Endpoint
    {
        int status = 200;
        std::string body;
        // Runs on the server's thread once the request has been counted and before its answer is
        // set, so a test can act while the client is waiting.
        std::function<void()> beforeAnswer;
        std::atomic<int> requests { 0 };
        std::string target;
        // The client's end of the connection the request came on.
        int clientPort = 0;
    };

    // Declared before http and so destroyed after it, because the handlers hold references to
    // both.
    Endpoint version, link;
    testing_support::LocalHttpServer http;
    // Where the client asks: this stub's two paths.
    ServiceEndpoints endpoints;

private:
    void serve (const std::string& path, Endpoint& endpoint)
    {
        http.server.Get (path, [&endpoint] (const httplib::Request& request, httplib::Response& response)
        {
            ++endpoint.requests;
            endpoint.target = request.target;
            endpoint.clientPort = request.remote_port;

            if (endpoint.beforeAnswer)
                endpoint.beforeAnswer();

            response.status = endpoint.status;
            response.set_content (endpoint.body, "application/json");
        });
    }
};

class FetchUpdateInfo : public ::testing::Test
{
protected:
    UpdateServiceStub service;
    AsyncControlBlock control;

    void SetUp() override
    {
        // The server is already running here. Its handler reads the body anew for each request, so
        // a test may still replace it before it calls fetch.
        service.version.body = versionReply;
        service.link.body = linkReply;
    }

    UpdateInfoPtr fetch() { return fetchUpdateInfo (service.endpoints, control); }
};

TEST_F (FetchUpdateInfo, CondensesBothReplies)
{
    const auto info = fetch();

    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->downloadLink, "http://127.0.0.1:1/files/kestrune.run");
    EXPECT_EQ (info->latestVersionString, "1.2.3");
    EXPECT_EQ (info->latestVersionNumber, 10203);
    EXPECT_EQ (info->totalSize, 150000000);
}

TEST_F (FetchUpdateInfo, NamesProductThenPlatform)
{
    fetch();

    // The endpoints were given as bare paths; the query is added on the way, in the same order for
    // both requests.
    EXPECT_EQ (service.version.target, "/api/version?product=KestruneEditor&platform=linux");
    EXPECT_EQ (service.link.target, "/api/link?product=KestruneEditor&platform=linux");
}

// A connection (and on https its handshake) less for the user to wait for.
TEST_F (FetchUpdateInfo, AsksBothOverOneConnection)
{
    fetch();

    ASSERT_EQ (service.version.requests, 1);
    ASSERT_EQ (service.link.requests, 1);
    // 0 means that no port was recorded. Without this check, two missing ports would count as the
    // same connection.
    EXPECT_NE (service.version.clientPort, 0);
    EXPECT_EQ (service.link.clientPort, service.version.clientPort);
}

// The session's one cache: a link on the service's own server is fetched
// over the connection the update info came on, without a new handshake.
TEST_F (FetchUpdateInfo, TheDownloadOfALinkOnTheSameServerGoesOverItsConnection)
{
    std::atomic<int> installerPort { 0 };
    service.http.server.Get ("/files/kestrune.run", [&installerPort] (const httplib::Request& request, httplib::Response& response)
    {
        installerPort = request.remote_port;
        response.set_content ("installer", "application/octet-stream");
    });
    // The doubled braces are fmt's way of writing single ones. The size 9 is the length of the
    // body "installer", served above.
    service.link.body = fmt::format (R"({{"downloadLinks": ["{}"], "totalSize": 9}})", service.http.url ("/files/kestrune.run"));

    const auto connections = std::make_shared<SharedConnections>();
    // The request and the download must be given the same cache. It goes in here as a pointer,
    // while the settings below share ownership of connections and so keep it alive for the
    // download.
    const auto info = fetchUpdateInfo (service.endpoints, control, &connections->cache());
    ASSERT_NE (info, nullptr);

    service_testing::TemporaryFolder folder;
    DownloadSettings settings;
    settings.connections = connections;
    downloadInstaller (control, [] (double, double, std::string) {}, [] (const RetryNotice&) {},
                       folder.folder.getFullPathName().toStdString(), info->downloadLink, info->totalSize, settings);

    EXPECT_NE (service.version.clientPort, 0);
    // A new connection would come from a port of its own, so equal ports on the client's side mean
    // that the connection was used again.
    EXPECT_EQ (installerPort, service.version.clientPort);
}

TEST_F (FetchUpdateInfo, ServerFailureOfVersionSkipsTheLinkRequest)
{
    // Sent without Retry-After, so it is not tried again and the error comes at once.
    service.version.status = 503;

    EXPECT_EQ (messageOfThrown<HttpError> ([&] { fetch(); }), "HTTP error code 503");
    EXPECT_EQ (service.link.requests, 0);
}

TEST_F (FetchUpdateInfo, InvalidVersionReplySkipsTheLinkRequest)
{
    // Valid JSON but not an object, so it is reported as lacking the first field looked for.
    service.version.body = "[]";

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { fetch(); }), "missing latestVersionNumber");
    EXPECT_EQ (service.link.requests, 0);
}

TEST_F (FetchUpdateInfo, UnreachableLinkEndpointIsAClientError)
{
    const auto port = service_testing::closedPort();
    service.endpoints = ServiceEndpoints (service.http.url ("/api/version"), fmt::format ("http://127.0.0.1:{}/api/link", port));

    const auto message = messageOfThrown<ClientError> ([&] { fetch(); });
    EXPECT_TRUE (service_testing::saysConnectionRefused (message, port)) << message;
    // The version had already been answered; the link's failure does not cause it to be asked for
    // again.
    EXPECT_EQ (service.version.requests, 1);
}

TEST_F (FetchUpdateInfo, LinkReplyIsValidated)
{
    service.link.body = R"({"downloadLinks": ["a", "b"], "totalSize": 1})";

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { fetch(); }), "multiple download links is not supported");
}

TEST_F (FetchUpdateInfo, CancelDuringTheSecondRequestStopsIt)
{
    // Cancels from the server's thread after the link request has arrived, so the client is
    // already waiting for the second answer.
    service.link.beforeAnswer = [this] { control.requestCancel(); };

    EXPECT_EQ (messageOfThrown<TaskCancelledError> ([&] { fetch(); }), "async task is cancelled");
    EXPECT_EQ (service.link.requests, 1);
}

TEST_F (FetchUpdateInfo, DeliversThroughTheTaskRunner)
{
    UpdateInfoPtr delivered;
    std::optional<Failure> failure;
    bool finished = false;

    // The task takes its own copy of the endpoints. The callbacks write to locals of this test,
    // which is sound only because the test waits for finished below. Both success and failure set
    // it, so an error ends the wait too.
    testing_support::testTasks().call<UpdateInfoPtr> ([endpoints = service.endpoints] (const AsyncControlBlock& task, ProgressFunction)
                                                      { return fetchUpdateInfo (endpoints, task); },
                                                      [&] (UpdateInfoPtr info) { delivered = info; finished = true; },
                                                      {},
                                                      [&] (Failure error) { failure = std::move (error); finished = true; });

    // The callbacks come through the message loop, so it has to be pumped here; merely blocking
    // would keep them from ever running.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return finished; }));
    EXPECT_FALSE (failure.has_value());
    ASSERT_NE (delivered, nullptr);
    EXPECT_EQ (delivered->latestVersionNumber, 10203);
}

// httpGetText against one path of a local server.
class HttpGetText : public ::testing::Test
{
protected:
    // Lets go a handler that is still waiting before the server is destroyed, as the stalling
    // tests below leave one behind.
    ~HttpGetText() override { release.release(); }

    service_testing::Release release;
    testing_support::LocalHttpServer http;
    AsyncControlBlock control;

    // Call it once in a test and before get: it starts the server, and only then does url have a
    // port to name.
    void answer (httplib::Server::Handler handler)
    {
        http.server.Get ("/reply", std::move (handler));
        http.start();
    }

    std::string get() { return httpGetText (control, http.url ("/reply")); }
};

TEST_F (HttpGetText, ChoosesTheErrorClassByStatus)
{
    // Changed by the test between requests while the server's thread reads it, hence atomic.
    std::atomic<int> status { 0 };
    answer ([&] (const httplib::Request&, httplib::Response& response)
    {
        response.status = status;
        response.set_content ("{}", "application/json");
    });

    // 499 and the 500 below sit on either side of the border between the two classes. The 302
    // carries no Location, so there is nothing to follow and the status itself becomes the error.
    for (const int code : { 404, 499, 302 })
    {
        status = code;
        EXPECT_EQ (messageOfThrown<ClientError> ([&] { get(); }), fmt::format ("HTTP error code {}", code));
    }

    for (const int code : { 500, 599 })
    {
        status = code;
        EXPECT_EQ (messageOfThrown<HttpError> ([&] { get(); }), fmt::format ("HTTP error code {}", code));
    }
}

TEST_F (HttpGetText, RefusesABodyAboveTheLimit)
{
    answer ([] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content (std::string (70000, 'x'), "application/json");
    });

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { get(); }),
               "server retrurned invalid data (response body is too large)");
}

// The limit is checked before a read. JUCE's curl stream fills a read
// completely unless the transfer has finished, and curl finishes a transfer
// in the same step that delivers its last announced byte. So a body of
// exactly the limit with a Content-Length is accepted, and one byte more is not.
// (A chunked body of exactly the limit passes only when its closing chunk
// arrives together with the last data, which depends on timing; not tested.)
TEST_F (HttpGetText, AcceptsABodyOfExactlyTheLimit)
{
    // 65536 is the largest body accepted; the handler reads the size for each request, so the
    // second get meets 65537.
    std::atomic<std::size_t> size { 65536 };
    answer ([&] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content (std::string (size, 'x'), "application/json");
    });

    EXPECT_EQ (get().size(), 65536u);

    size = 65537;
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { get(); }),
               "server retrurned invalid data (response body is too large)");
}

TEST_F (HttpGetText, RefusesAnOverlongNul)
{
    answer ([] (const httplib::Request&, httplib::Response& response)
    {
        // C0 80 spells the zero character in two bytes, where UTF-8 allows only the shortest form.
        // Neither byte is itself zero, so the string is not cut short here.
        response.set_content (std::string ("{\"a\": \"\xC0\x80\"}"), "application/json");
    });

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { get(); }),
               "server retrurned invalid data (invalid utf-8 codeunit)");
}

TEST_F (HttpGetText, ReturnsAChunkedBody)
{
    answer ([] (const httplib::Request&, httplib::Response& response)
    {
        // httplib calls the provider again and again with the number of bytes written so far: at 0
        // it writes 6 bytes, at 6 another 2, and at 8 it reports the end. get must return the
        // pieces joined and without chunk marks.
        response.set_chunked_content_provider ("application/json", [] (size_t offset, httplib::DataSink& sink)
        {
            if (offset == 0)
                sink.write ("{\"a\": ", 6);
            else if (offset == 6)
                sink.write ("1}", 2);
            else
                sink.done();

            return true;
        });
    });

    EXPECT_EQ (get(), "{\"a\": 1}");
}

TEST_F (HttpGetText, BodyThatBreaksOffIsAClientError)
{
    answer ([] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content_provider (1000, "application/json", [] (size_t, size_t, httplib::DataSink& sink)
        {
            // 25 of the 1000 announced bytes are sent, and returning false then breaks the
            // connection off. The 975 in the expected text is the difference.
            sink.write ("{\"latestVersionNumber\": 1", 25);
            return false;
        });
    });

    EXPECT_EQ (messageOfThrown<ClientError> ([&] { get(); }), "transfer closed with 975 bytes remaining to read");
}

// The servers below hold on far longer than the limit: only the client's own
// 8 s limit can end the request in time.

TEST_F (HttpGetText, ServerThatStallsMidBodyIsAClientErrorAfterTheStallLimit)
{
    answer ([this] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content_provider (1000, "application/json", [this] (size_t, size_t, httplib::DataSink& sink)
        {
            // Six bytes arrive and then nothing more, so the connection and the start of the
            // answer are fine and only the silence can end the request.
            sink.write ("{\"a\": ", 6);
            release.waitAtMost (std::chrono::seconds (60));
            return false;
        });
    });

    const auto seconds = secondsOf ([&]
    {
        EXPECT_EQ (messageOfThrown<ClientError> ([&] { get(); }), "Operation timed out: no data received for 8 seconds");
    });
    // The limit is 8 seconds; the bounds leave 0.1 s below it and 3 s above, far short of the
    // handler's 60.
    EXPECT_GE (seconds, 7.9);
    EXPECT_LT (seconds, 11.0);
}

TEST_F (HttpGetText, ServerThatNeverAnswersIsAClientErrorAfterTheLimit)
{
    answer ([this] (const httplib::Request&, httplib::Response& response)
    {
        // Here not even a header is sent. The client counts this silence like a stall within the
        // body, and the error reads the same.
        release.waitAtMost (std::chrono::seconds (60));
        response.set_content ("{}", "application/json");
    });

    const auto seconds = secondsOf ([&]
    {
        EXPECT_EQ (messageOfThrown<ClientError> ([&] { get(); }), "Operation timed out: no data received for 8 seconds");
    });
    EXPECT_GE (seconds, 7.9);
    EXPECT_LT (seconds, 11.0);
}
} // namespace
