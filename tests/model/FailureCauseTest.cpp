#include "errors/Errors.h"
#include "model/FailureCause.h"
#include "service/download/DownloadJob.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateInfo.h"
#include "service/transport/HttpTransfer.h"
#include "service/RawHttpServer.h"
#include "service/download/ResumeRecord.h"
#include "support/LocalHttpServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
Failure statusError (std::int32_t status, std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
{
    try
    {
        throwHttpStatusError (status, retryAfter);
    }
    catch (const std::exception& e)
    {
        return failureOf (e);
    }
}

// What function throws, as the task's boundary hands it on.
template <typename Function>
Failure failureFrom (Function&& function)
{
    try
    {
        function();
    }
    catch (const std::exception& e)
    {
        return failureOf (e);
    }

    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// A server on loopback that refuses every request with one status. When it
// names a wait, its first three answers say 0, so that the retries follow at
// once, and the fourth (the last that a download or the update-info request
// makes) names the wait: the error that ends the requests is the last answer's.
class RefusingServer
{
public:
    RefusingServer (int status, const char* retryAfter)
    {
        http.server.Get (".*", [this, status, retryAfter] (const httplib::Request&, httplib::Response& response)
        {
            response.status = status;

            if (retryAfter != nullptr)
                response.set_header ("Retry-After", ++answers < 4 ? "0" : retryAfter);
        });
        http.start();
    }

    std::string url (const std::string& path) const { return http.url (path); }

private:
    testing_support::LocalHttpServer http;
    std::atomic<int> answers { 0 };
};

// What the download job throws at the end, after its own retries.
Failure downloadFailure (int status, const char* retryAfter)
{
    RefusingServer server (status, retryAfter);
    const auto folder = testing_support::makeTemporaryFolder ("kestrune-failure-cause");
    AsyncControlBlock control;

    auto failure = failureFrom ([&]
    {
        downloadInstaller (control, [] (double, double, std::string) {}, [] (const RetryNotice&) {},
                           folder.getFullPathName().toStdString(), server.url ("/files/kestrune.run"));
    });

    folder.deleteRecursively();
    return failure;
}

// What the update-info request throws at the end, after its own retries.
Failure updateInfoFailure (int status, const char* retryAfter)
{
    RefusingServer server (status, retryAfter);
    const ServiceEndpoints endpoints (server.url ("/api/version"), server.url ("/api/link"));
    AsyncControlBlock control;

    return failureFrom ([&] { fetchUpdateInfo (endpoints, control); });
}

// What one transfer of address throws.
Failure transferFailure (const std::string& address)
{
    AsyncControlBlock control;
    HttpTransfer transfer (control, address);
    return failureFrom ([&] { transfer.perform ([] (const ResponseHead&) {}, [] (const char*, std::size_t) {}); });
}

// A loopback port nothing listens on.
int closedPort()
{
    const auto listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    ::close (listener);
    return ntohs (address.sin_port);
}

// A download of link into folder, with settings, as the job ends it.
Failure downloadInto (const juce::File& folder, const std::string& link, std::int64_t announcedSize = 0,
                     const DownloadSettings& settings = {})
{
    AsyncControlBlock control;
    return failureFrom ([&]
    {
        downloadInstaller (control, [] (double, double, std::string) {}, [] (const RetryNotice&) {},
                           folder.getFullPathName().toStdString(), link, announcedSize, settings);
    });
}

// A server whose every answer announces length bytes and sends a few of them.
class AnnouncingServer
{
public:
    explicit AnnouncingServer (std::int64_t length)
    {
        http.server.Get (".*", [length] (const httplib::Request&, httplib::Response& response)
        {
            response.set_header ("Content-Length", std::to_string (length));
            response.set_content_provider ((std::size_t) length, "application/octet-stream",
                                           [] (std::size_t, std::size_t, httplib::DataSink&) { return false; });
        });
        http.start();
    }

    std::string url (const std::string& path) const { return http.url (path); }

private:
    testing_support::LocalHttpServer http;
};

// The wait as a failure message should show it.
std::string waitText (const std::optional<std::chrono::seconds>& wait)
{
    return wait.has_value() ? std::to_string (wait->count()) + " s" : "no wait";
}

struct Case
{
    const char* name;
    Failure error;
    FailureKind kind;
    std::string folder = {};
    std::optional<std::chrono::seconds> wait = {};
};

void expectCauses (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        const auto cause = failureCauseOf (c.error);
        EXPECT_EQ (cause.kind, c.kind) << c.name;
        EXPECT_EQ (cause.folder, c.folder) << c.name;
        EXPECT_EQ (waitText (cause.wait), waitText (c.wait)) << c.name;
    }
}
} // namespace

// What the server's status said, and its wait, as the program raises them.
TEST (FailureCause, EachStatusGetsItsCause)
{
    using K = FailureKind;
    using namespace std::chrono_literals;
    expectCauses ({
        { "404", statusError (404), K::notFound },
        { "410", statusError (410), K::notFound },
        { "429", statusError (429), K::serverBusy },
        { "403", statusError (403), K::serverBusy },
        { "500", statusError (500), K::serverBusy },
        { "503", statusError (503), K::serverBusy },
        { "600", statusError (600), K::serverBusy },
        { "407 from a proxy", statusError (407), K::proxy },
        { "a status outside the errors", statusError (304), K::unusableAnswer },
        { "no answer", statusError (0), K::cannotReach },
        { "never set up", statusError (-1), K::cannotReach },

        // A busy server that said when to come back (Retry-After), in whole
        // seconds rounded up; only a busy server's wait is told.
        { "503 with a wait", statusError (503, 30000ms), K::serverBusy, {}, 30s },
        { "429 with a wait", statusError (429, 120000ms), K::serverBusy, {}, 120s },
        { "500 with a wait", statusError (500, 5000ms), K::serverBusy, {}, 5s },
        { "wait until a date", statusError (503, 1500ms), K::serverBusy, {}, 2s },
        { "wait of nothing", statusError (503, 0ms), K::serverBusy },
        { "404 with a wait", statusError (404, 30000ms), K::notFound },
        { "407 with a wait", statusError (407, 30000ms), K::proxy },

        // The same as the download and the update-info request end after their retries.
        { "download: 503 with a wait", downloadFailure (503, "7"), K::serverBusy, {}, 7s },
        { "download: 429 with a wait", downloadFailure (429, "7"), K::serverBusy, {}, 7s },
        { "download: 503", downloadFailure (503, nullptr), K::serverBusy },
        { "update info: 503 with a wait", updateInfoFailure (503, "7"), K::serverBusy, {}, 7s },
        { "update info: 429 with a wait", updateInfoFailure (429, "7"), K::serverBusy, {}, 7s },
        { "update info: 503", updateInfoFailure (503, nullptr), K::serverBusy },
    });
}

// The transport's failures as the transfer raises them on loopback: the kind
// comes from what failed, whatever curl's text says.
TEST (FailureCause, EachTransportFailureGetsItsCause)
{
    using K = FailureKind;
    using testing_support::ScopedEnvironmentVariable;
    const auto nobody = "http://127.0.0.1:" + std::to_string (closedPort());
    testing_support::LocalHttpServer plain;
    plain.server.Get (".*", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("x", "text/plain"); });
    plain.start();
    // A proxy that refuses every tunnel and every request.
    service_testing::RawHttpServer refusingProxy ([] (service_testing::RawHttpServer& server, int socket, const std::string&)
    {
        server.send (socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    const auto proxyAddress = refusingProxy.url ("");
    std::vector<Case> cases;

    cases.push_back ({ "refused", transferFailure (nobody + "/"), K::cannotReach });
    cases.push_back ({ "plain server asked for TLS", transferFailure ("https://127.0.0.1:" + std::to_string (plain.port) + "/"),
                       K::secureConnection });
    {
        // curl's text names only the address it could not connect to.
        const ScopedEnvironmentVariable proxy ("http_proxy", nobody);
        cases.push_back ({ "proxy that cannot be reached", transferFailure ("http://updates.kestrune.invalid/"), K::proxy });
    }
    {
        const ScopedEnvironmentVariable proxy ("https_proxy", proxyAddress);
        cases.push_back ({ "tunnel refused", transferFailure ("https://updates.kestrune.invalid/"), K::proxy });
    }
    {
        // no_proxy leaves the server out: what failed is the server's.
        const ScopedEnvironmentVariable proxy ("http_proxy", proxyAddress);
        const ScopedEnvironmentVariable exceptions ("no_proxy", "localhost, .example, 127.0.0.1");
        cases.push_back ({ "server left out of the proxy", transferFailure (nobody + "/"), K::cannotReach });
    }

    expectCauses (cases);
}

// The folder, the disk and the file as the download job raises them.
TEST (FailureCause, EachFileFailureGetsItsCause)
{
    using K = FailureKind;
    testing_support::LocalHttpServer server;
    server.server.Get (".*", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("x", "text/plain"); });
    server.start();
    const testing_support::TemporaryFolder temporary ("kestrune-failure-file");
    const auto& root = temporary.folder;
    const auto link = server.url ("/files/kestrune.run");

    // A file where the folder should be.
    const auto notAFolder = root.getChildFile ("notes");
    notAFolder.replaceWithText ("x");

    // Another program holds this folder's piece.
    const auto busyFolder = root.getChildFile ("busy");
    busyFolder.createDirectory();
    const auto holder = ::open (busyFolder.getChildFile (pieceFileName ("kestrune.run")).getFullPathName().toRawUTF8(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ (::flock (holder, LOCK_EX), 0);

    // More than the folder can hold, announced by the server.
    AnnouncingServer huge (std::int64_t (1) << 50);
    DownloadSettings unlimited;
    unlimited.sizeLimit = std::numeric_limits<std::int64_t>::max();

    // A folder at the installer's name.
    const auto blocked = root.getChildFile ("blocked");
    blocked.getChildFile ("kestrune.run").createDirectory();

    AsyncControlBlock cancelled;
    cancelled.requestCancel();

    expectCauses ({
        { "folder cannot be made", downloadInto (notAFolder.getChildFile ("Downloads"), link), K::folderNotWritable,
          notAFolder.getChildFile ("Downloads").getFullPathName().toStdString() },
        { "another copy", downloadInto (busyFolder, link), K::anotherDownload, busyFolder.getFullPathName().toStdString() },
        { "not enough space", downloadInto (root, huge.url ("/kestrune.run"), 0, unlimited), K::diskFull,
          root.getFullPathName().toStdString() },
        { "a folder at the installer's name", downloadInto (blocked, link), K::fileProblem, blocked.getFullPathName().toStdString() },
        { "sizes disagree", downloadInto (root, link, 5), K::sizeMismatch },
        { "unsafe name", downloadInto (root, server.url ("/files/.hidden.run")), K::unusableAnswer },
        { "cancelled", failureFrom ([&] { cancelled.throwIfCancelled(); }), K::cancelled },
        { "standard exception", failureOf (std::runtime_error ("x")), K::other },
        { "not an exception class", unknownFailure(), K::other },
        { "none", Failure {}, K::other },
    });

    ::close (holder);
}

// The user's sentence never depends on the message: the same text raised as
// two kinds reads as two causes.
TEST (FailureCause, TheMessageIsNeverRead)
{
    const auto text = "failed to open file `/d/.k.part`, reason is: `No space left on device`";
    EXPECT_EQ (failureCauseOf (failureOf (IOError (text))).kind, FailureKind::fileProblem);
    EXPECT_EQ (failureCauseOf (failureOf (fileError (FailureKind::diskFull, "/d", text))).kind, FailureKind::diskFull);
    EXPECT_EQ (failureCauseOf (failureOf (ClientError ("Could not resolve proxy: p"))).kind, FailureKind::cannotReach);
}

// Without a network, everything that needed one is explained as offline, and
// only that: a full disk stays a full disk.
TEST (FailureCause, WithoutNetworkWhatNeededItIsOffline)
{
    using K = FailureKind;
    const Case cases[] = {
        { "no answer", failureOf (ClientError ("x")), K::offline },
        { "proxy", failureOf (ClientError ("x", { K::proxy })), K::offline },
        { "broke off", failureOf (ClientError ("x", { K::cutShort })), K::offline },
        { "404", statusError (404), K::notFound },
        { "503", statusError (503), K::serverBusy },
        { "certificate", failureOf (ClientError ("x", { K::secureConnection })), K::secureConnection },
        { "full disk", failureOf (fileError (K::diskFull, "/d", "x")), K::diskFull },
        { "cancelled", failureOf (TaskCancelledError ("async task is cancelled")), K::cancelled },
    };

    for (const auto& c : cases)
        EXPECT_EQ (failureCauseOf (c.error, false).kind, c.kind) << c.name;
}

// Every cause has a sentence of its own; the folder and the wait reach the
// sentence only where it has room for them.
TEST (FailureCause, EveryCauseHasItsOwnSentence)
{
    using K = FailureKind;
    const FailureKind kinds[] = { K::notFound, K::serverBusy, K::cannotReach, K::offline, K::secureConnection, K::proxy,
                                  K::diskFull, K::folderNotWritable, K::fileProblem, K::anotherDownload, K::cutShort,
                                  K::sizeMismatch, K::damagedFile, K::unusableAnswer, K::libraryMissing, K::cancelled, K::other };
    std::set<std::string> sentences;

    for (const auto kind : kinds)
        sentences.insert (failureSentenceKey ({ kind, {}, {} }));

    EXPECT_EQ (sentences.size(), std::size (kinds));
    EXPECT_STREQ (failureSentenceKey ({ K::cannotReach, {}, {} }), "Please check your Internet connection and try again.");

    const std::string withFolder = failureSentenceKey ({ K::diskFull, "/d", {} });
    const std::string withoutFolder = failureSentenceKey ({ K::diskFull, {}, {} });
    EXPECT_NE (withFolder.find ("{Path}"), std::string::npos);
    EXPECT_EQ (withoutFolder.find ("{Path}"), std::string::npos);
    EXPECT_NE (std::string (failureSentenceKey ({ K::folderNotWritable, "/d", {} })).find ("{Path}"), std::string::npos);

    const std::string withWait = failureSentenceKey ({ K::serverBusy, {}, std::chrono::seconds (30) });
    EXPECT_NE (withWait.find ("{Count}"), std::string::npos);
    EXPECT_EQ (std::string (failureSentenceKey ({ K::serverBusy, {}, {} })).find ("{Count}"), std::string::npos);
}
