#include "errors/Errors.h"
#include "model/FailureCause.h"
#include "service/DownloadJob.h"
#include "service/ServiceEndpoints.h"
#include "service/UpdateInfo.h"
#include "support/LocalHttpServer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace
{
template <typename Error>
std::exception_ptr raised (const std::string& message)
{
    return std::make_exception_ptr (Error (message));
}

std::exception_ptr statusError (std::int32_t status, std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
{
    try
    {
        throwHttpStatusError (status, retryAfter);
    }
    catch (...)
    {
        return std::current_exception();
    }
}

template <typename Function>
std::exception_ptr failureOf (Function&& function)
{
    try
    {
        function();
    }
    catch (...)
    {
        return std::current_exception();
    }

    ADD_FAILURE() << "nothing was thrown";
    return nullptr;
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
std::exception_ptr downloadFailure (int status, const char* retryAfter)
{
    RefusingServer server (status, retryAfter);
    const auto folder = testing_support::makeTemporaryFolder ("kestrune-failure-cause");
    AsyncControlBlock control;

    auto failure = failureOf ([&]
    {
        downloadInstaller (control, [] (double, double, std::string) {}, [] (const RetryNotice&) {},
                           folder.getFullPathName().toStdString(), server.url ("/files/kestrune.run"));
    });

    folder.deleteRecursively();
    return failure;
}

// What the update-info request throws at the end, after its own retries.
std::exception_ptr updateInfoFailure (int status, const char* retryAfter)
{
    RefusingServer server (status, retryAfter);
    const ServiceEndpoints endpoints (server.url ("/api/version"), server.url ("/api/link"));
    AsyncControlBlock control;

    return failureOf ([&] { fetchUpdateInfo (endpoints, control); });
}

// The wait as a failure message should show it.
std::string waitText (const std::optional<std::chrono::seconds>& wait)
{
    return wait.has_value() ? std::to_string (wait->count()) + " s" : "no wait";
}

struct Case
{
    const char* name;
    std::exception_ptr error;
    FailureKind kind;
    std::string folder = {};
    std::optional<std::chrono::seconds> wait = {};
};
} // namespace

// The messages are the program's own and curl's, as they reach the pages.
TEST (FailureCause, EachErrorGetsItsCause)
{
    using K = FailureKind;
    using namespace std::chrono_literals;
    const Case cases[] = {
        // What the server's status said.
        { "404", statusError (404), K::notFound },
        { "410", statusError (410), K::notFound },
        { "429", statusError (429), K::serverBusy },
        { "403", statusError (403), K::serverBusy },
        { "500", statusError (500), K::serverBusy },
        { "503", statusError (503), K::serverBusy },
        { "407 from a proxy", statusError (407), K::proxy },
        { "a status outside the errors", statusError (304), K::unusableAnswer },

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

        // No answer at all.
        { "refused", raised<ClientError> ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"), K::cannotReach },
        { "unreachable", raised<ClientError> ("Failed to connect to 10.255.0.1 port 80 after 3 ms: Network is unreachable"), K::cannotReach },
        { "name look-up", raised<ClientError> ("Could not resolve host: updates.kestrune.invalid"), K::cannotReach },
        { "connect time-out", raised<ClientError> ("Connection timed out after 8001 milliseconds"), K::cannotReach },
        { "resolver time-out", raised<ClientError> ("Resolving timed out after 8000 milliseconds"), K::cannotReach },
        { "stall", raised<ClientError> ("Operation timed out: no data received for 8 seconds"), K::cannotReach },
        { "trickle", raised<ClientError> ("Operation too slow: fewer than 1024 bytes per second for 30 seconds"), K::cannotReach },
        { "empty reply", raised<ClientError> ("Empty reply from server"), K::cannotReach },
        { "set-up", raised<ClientError> ("the transfer could not be set up"), K::cannotReach },

        // The secure connection.
        { "untrusted certificate", raised<ClientError> ("SSL certificate problem: unable to get local issuer certificate"), K::secureConnection },
        { "wrong name", raised<ClientError> ("SSL: no alternative certificate subject name matches target host name '127.0.0.1'"), K::secureConnection },
        { "handshake", raised<ClientError> ("OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127.0.0.1:443 "), K::secureConnection },
        { "TLS version", raised<ClientError> ("error:0A000102:SSL routines::unsupported protocol"), K::secureConnection },

        // The proxy.
        { "proxy name", raised<ClientError> ("Could not resolve proxy: proxy.lan"), K::proxy },
        { "tunnel refused", raised<ClientError> ("CONNECT tunnel failed, response 403"), K::proxy },
        { "proxy authentication", raised<ClientError> ("Received HTTP code 407 from proxy after CONNECT"), K::proxy },
        { "socks", raised<ClientError> ("Failed to receive SOCKS5 connect request ack."), K::proxy },
        { "desktop settings", raised<ClientError> ("the desktop's proxy settings gave no answer within 8 seconds"), K::proxy },

        // The download cut short or the wrong size.
        { "broke off", raised<ClientError> ("transfer broke off after 100 of 2000 bytes: Operation timed out: no data received for 8 seconds"), K::cutShort },
        { "broke off, no length", raised<ClientError> ("transfer broke off after 100 bytes: Recv failure: Connection reset by peer"), K::cutShort },
        { "ended early", raised<ClientError> ("transfer ended after 100 of the announced 2000 bytes"), K::cutShort },
        { "too much", raised<ClientError> ("the server sent more than the announced 2000 bytes"), K::cutShort },
        { "too much, as a server error", raised<ServerError> ("the server sent more than the announced 2000 bytes"), K::cutShort },
        { "sizes disagree", raised<ServerError> ("the server announced 3000 bytes where the update service announced 2000"), K::cutShort },
        { "rest refused", raised<ClientError> ("the server answered a request for the rest with 200"), K::cutShort },
        { "damaged once", raised<ClientError> ("the downloaded file does not match the server's digest: SHA-256 00 where the server sent 01"), K::damagedFile },
        { "damaged twice", raised<ServerError> ("the downloaded file does not match the server's digest: SHA-256 00 where the server sent 01"), K::damagedFile },

        // Answers the program cannot use.
        { "invalid data", raised<ServerError> ("server retrurned invalid data (invalid utf-8 codeunit)"), K::unusableAnswer },
        { "missing key", raised<ServerError> ("missing downloadLink"), K::unusableAnswer },
        { "too large", raised<ServerError> ("file is too large"), K::unusableAnswer },
        { "redirect refused", raised<ServerError> ("refused to follow the server's redirect: Protocol \"ftp\" not supported"), K::unusableAnswer },
        { "address refused", raised<ServerError> ("refused the address `ftp://x/`: only https and http are allowed"), K::unusableAnswer },
        { "unsafe name", raised<IOError> ("refused to write the installer to `/home/u/Downloads`: unsafe file name `../x`"), K::unusableAnswer },

        // The folder and the disk.
        { "checked free space", raised<IOError> ("not enough free space in `/home/u/Downloads`: 2000 bytes needed, 10 bytes free"), K::diskFull, "/home/u/Downloads" },
        { "write failed", raised<IOError> ("failed to write to file `/home/u/Downloads/.k.run.part-ab12`"), K::diskFull, "/home/u/Downloads" },
        { "open: no space", raised<IOError> ("failed to open file `/mnt/full/.k.run.part-1`, reason is: `No space left on device`"), K::diskFull, "/mnt/full" },
        { "open: quota", raised<IOError> ("failed to open file `/home/u/.k.part-1`, reason is: `Disk quota exceeded`"), K::diskFull, "/home/u" },
        { "open: permission", raised<IOError> ("failed to open file `/opt/.k.run.part-1`, reason is: `Permission denied`"), K::folderNotWritable, "/opt" },
        { "open: read-only", raised<IOError> ("failed to open file `/media/cd/.k.part-1`, reason is: `Read-only file system`"), K::folderNotWritable, "/media/cd" },
        { "open at the root", raised<IOError> ("failed to open file `/.k.part-1`, reason is: `Permission denied`"), K::folderNotWritable, "/" },
        { "create folder", raised<IOError> ("failed to create directory `/opt/kestrune`"), K::folderNotWritable, "/opt/kestrune" },
        { "chosen folder read-only", raised<IOError> ("directory `/opt` has no write permission"), K::folderNotWritable, "/opt" },
        { "chosen folder is a file", raised<IOError> ("file `/home/u/notes` is not a dir"), K::folderNotWritable, "/home/u/notes" },
        { "move: permission", raised<IOError> ("failed to move the downloaded installer from `/d/.k.part-1` to `/d/k.run`, reason is: `Permission denied`"), K::folderNotWritable, "/d" },
        { "move: other", raised<IOError> ("failed to move the downloaded installer from `/d/.k.part-1` to `/d/k.run`, reason is: `Is a directory`"), K::fileProblem, "/d" },
        { "open: other", raised<IOError> ("failed to open file `/d/k.run`, reason is: `Is a directory`"), K::fileProblem, "/d" },
        { "another copy", raised<IOError> ("another copy of the program is downloading `/d/k.run`"), K::fileProblem },
        { "piece left after a cut", raised<IOError> ("transfer broke off after 1 of 2 bytes: x; the partial download stayed at `/d/.k.part-1`"), K::cutShort },
        { "piece left after no answer", raised<IOError> ("Could not resolve host: x; the partial download stayed at `/d/.k.part-1`"), K::cannotReach },

        // Everything else.
        { "cancelled", raised<TaskCancelledError> ("async task is cancelled"), K::cancelled },
        { "standard exception", std::make_exception_ptr (std::runtime_error ("x")), K::other },
        { "not an exception class", std::make_exception_ptr (42), K::other },
        { "none", nullptr, K::other },
    };

    for (const auto& c : cases)
    {
        const auto cause = failureCauseOf (c.error);
        EXPECT_EQ (cause.kind, c.kind) << c.name;
        EXPECT_EQ (cause.folder, c.folder) << c.name;
        EXPECT_EQ (waitText (cause.wait), waitText (c.wait)) << c.name;
    }
}

// Without a network, everything that needed one is explained as offline, and
// only that: a full disk stays a full disk.
TEST (FailureCause, WithoutNetworkWhatNeededItIsOffline)
{
    using K = FailureKind;
    const Case cases[] = {
        { "name look-up", raised<ClientError> ("Could not resolve host: updates.kestrune.invalid"), K::offline },
        { "unreachable", raised<ClientError> ("Failed to connect to 10.255.0.1 port 80 after 3 ms: Network is unreachable"), K::offline },
        { "proxy name", raised<ClientError> ("Could not resolve proxy: proxy.lan"), K::offline },
        { "broke off", raised<ClientError> ("transfer broke off after 100 of 2000 bytes: Connection reset"), K::offline },
        { "404", statusError (404), K::notFound },
        { "503", statusError (503), K::serverBusy },
        { "certificate", raised<ClientError> ("SSL certificate problem: certificate has expired"), K::secureConnection },
        { "full disk", raised<IOError> ("failed to write to file `/d/.k.part-1`"), K::diskFull, "/d" },
        { "cancelled", raised<TaskCancelledError> ("async task is cancelled"), K::cancelled },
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
                                  K::diskFull, K::folderNotWritable, K::fileProblem, K::cutShort, K::unusableAnswer, K::damagedFile,
                                  K::cancelled, K::other };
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
