/*
 * Runs the installer download job against a local HTTP server and checks the file it leaves, the
 * errors it throws, the progress it reports and the number of requests it makes. The shared
 * fixture starts the server with a handler chosen by the test, runs the job into a temporary
 * folder and records progress and retry notices in one list. Handlers run on the server's threads,
 * so what they share with a test is atomic or read after the job has ended. A test sets its route,
 * and its report callback if it has one, before it starts the download. Cases that change the
 * state of the process, the mounts or the user's rights run in child processes, as disabled tests
 * that a normal test starts by name.
 */
#include "DownloadTestSupport.h"

#include "async/TaskRunner.h"
#include "errors/Errors.h"
#include "service/download/DownloadJob.h"
#include "support/ChildProcess.h"
#include "support/SystemCallFilter.h"
#include "support/MessageLoop.h"
#include "support/Namespaces.h"
#include "support/TestTasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <sys/syscall.h>

using download_testing::fileBytes;
using download_testing::sendChunked;
using service_testing::messageOfThrown;
using service_testing::ProgressReport;

namespace
{
// The one call of the job in this file.
DownloadedInstaller runJob (const AsyncControlBlock& control, const ProgressFunction& progress, const std::string& folder,
                            const std::string& address, std::int64_t announcedSize = 0, const DownloadSettings& settings = {},
                            const RetryFunction& onRetry = [] (const RetryNotice&) {})
{
    // The job takes onRetry before the folder; runJob takes it last so that it can have a default.
    // An announced size of 0 asks for no particular length, as the tests that leave it out
    // download bodies of many sizes.
    return downloadInstaller (control, progress, onRetry, folder, address, announcedSize, settings);
}

// The kind of failure function ends with; other when it ends well.
template <typename Function>
FailureKind failureCauseKind (Function&& function)
{
    // Only errors derived from DownloaderBaseError are turned into a kind. Another exception
    // passes through and fails the test that called.
    try
    {
        function();
    }
    catch (const DownloaderBaseError& e)
    {
        return e.kind();
    }

    // Success gives the same value as an error of kind other, so a caller can only tell the two
    // apart by expecting some more specific kind.
    return FailureKind::other;
}

// Holds what one test needs: the server, the target folder, the control block for cancelling and
// the record of reports. The server's handlers capture this object, so it has to outlive their
// work.
class DownloadInstaller : public ::testing::Test
{
protected:
    // The body of the destructor runs before any member is destroyed, so a handler still waiting
    // on release is let go before http is taken down. Without it, such a handler would sit out its
    // full wait of up to 60 seconds.
    ~DownloadInstaller() override { release.release(); }

    // Declared before http and therefore destroyed after it, so handlers can still use it while
    // the server shuts down.
    service_testing::Release release;
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    // Counted on the server's threads and read by the test, hence atomic.
    std::atomic<int> requests { 0 };
    std::vector<ProgressReport> reports;
    // Optional hook of a test, called after the report has been stored. Tests use it to look at
    // the folder or to cancel at an exact point of the job.
    std::function<void (const ProgressReport&)> onReport;

    // Serves every /files/ request with handler; the handler sees which
    // request of the test it answers (1 for the first).
    void serve (std::function<void (int, httplib::Response&)> handler)
    {
        // The handler is captured by value because the route lives longer than this call. The
        // count goes up before the handler sees it, so the first request is number 1, not 0.
        http.server.Get ("/files/.*", [this, handler] (const httplib::Request&, httplib::Response& response)
        {
            handler (++requests, response);
        });
        // The server starts once its route is in place, so no request can meet a server without
        // it.
        http.start();
    }

    // As serve, with the request.
    void serveRequests (std::function<void (int, const httplib::Request&, httplib::Response&)> handler)
    {
        http.server.Get ("/files/.*", [this, handler] (const httplib::Request& request, httplib::Response& response)
        {
            handler (++requests, request, response);
        });
        http.start();
    }

    void serveBody (const std::string& body)
    {
        serve ([body] (int, httplib::Response& response) { response.set_content (body, "application/octet-stream"); });
    }

    std::string link (const std::string& name) const { return http.url ("/files/" + name); }

    // Asks the same function that downloadInto uses for the expected path, so the tests and the
    // result check agree on how a link becomes a file name.
    juce::File target (const std::string& name) const { return installerTargetFile (temporary.folder, link (name)); }

    DownloadedInstaller download (const std::string& name) { return downloadInto (temporary.folder, name); }

    // Runs the job once and records what it reports. When the job throws, the exception goes on to
    // the test, and the reports gathered until then stay in reports for it to check.
    DownloadedInstaller downloadInto (const juce::File& folder, const std::string& name,
                                      std::int64_t announcedSize = 0, const DownloadSettings& settings = {})
    {
        const auto record = [this] (ProgressReport report)
        {
            // Stored before onReport runs, so a report during which a test cancels is still part
            // of the record.
            reports.push_back (std::move (report));

            if (onReport)
                onReport (reports.back());
        };

        // Retry notices join the reports as (retry, limit, "retry"), in the order they came.
        auto result = runJob (control,
                              [record] (double done, double total, std::string message) { record ({ done, total, std::move (message) }); },
                              folder.getFullPathName().toStdString(), link (name), announcedSize, settings,
                              [record] (const RetryNotice& notice) { record ({ (double) notice.retry, (double) notice.retryLimit, "retry" }); });
        // Reached only when the job returned, so each successful download in the fixture also has
        // its returned path checked.
        EXPECT_EQ (result.path, installerTargetFile (folder, link (name)).getFullPathName().toStdString());
        return result;
    }

    // Counts hidden entries too, because no flag leaves them out. A leftover piece such as
    // .kestrune.run.part therefore raises the count.
    int filesInFolder() const
    {
        return temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }

    // Compares neighbours only where both are plain progress. The done of a retry notice is a
    // retry number: in 100000, notice 1, 100000 the notice would look like a step back, so both
    // pairs around it are skipped.
    bool progressNeverWentBack() const
    {
        for (std::size_t i = 1; i < reports.size(); ++i)
            if (reports[i].message.empty() && reports[i - 1].message.empty() && reports[i].done < reports[i - 1].done)
                return false;

        return true;
    }

    // Progress carries an empty message and a notice carries "retry", so the message alone
    // separates the two kinds in the shared list.
    std::vector<ProgressReport> retryNotices() const
    {
        std::vector<ProgressReport> notices;

        for (const auto& report : reports)
            if (! report.message.empty())
                notices.push_back (report);

        return notices;
    }
};

// A body that is cut after sentBytes of an announced length (0 = no length, chunked).
void breakOff (httplib::Response& response, const std::string& body, std::size_t sentBytes, std::size_t announced)
{
    // Captures body by value, since the server calls this after the handler has returned.
    // sentBytes must be above 0 and no more than the size of body: with 0 the offset would stay at
    // 0 and the provider would be called again and again.
    auto send = [body, sentBytes] (size_t offset, httplib::DataSink& sink)
    {
        // The offset counts the bytes already sent, so only the call at 0 writes. For a range
        // request the server starts at the range's first byte: asked for bytes 100000 onwards,
        // this writes nothing and breaks off at once.
        if (offset == 0)
            sink.write (body.data(), sentBytes);

        // True after the first write makes the server call again at the new offset. That call
        // returns false, which ends the response and closes the connection before the body is
        // complete.
        return offset == 0;
    };

    // Without a length the client can only tell the cut from the missing last chunk; with one it
    // can also count the bytes that are missing.
    if (announced == 0)
        response.set_chunked_content_provider ("application/octet-stream",
                                               [send] (size_t offset, httplib::DataSink& sink) { return send (offset, sink); });
    else
        response.set_content_provider (announced, "application/octet-stream",
                                       [send] (size_t offset, size_t, httplib::DataSink& sink) { return send (offset, sink); });
}

// The first report comes before any byte is counted and already has the total from the answer's
// length; the last one has done equal to total.
TEST_F (DownloadInstaller, WritesTheAnnouncedBodyAndReportsProgress)
{
    const auto body = service_testing::sampleBytes (300000);
    serveBody (body);

    download ("kestrune.run");

    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);
    // Has to hold before front and back are read, as both need a list that is not empty.
    ASSERT_GE (reports.size(), 2u);
    EXPECT_EQ (reports.front(), (ProgressReport { 0, 300000, "" }));
    EXPECT_EQ (reports.back(), (ProgressReport { 300000, 300000, "" }));

    for (std::size_t i = 1; i < reports.size(); ++i)
    {
        EXPECT_EQ (reports[i].message, "");
        // Strictly greater: reporting 300000 a second time at the end would fail here.
        EXPECT_GT (reports[i].done, reports[i - 1].done);
    }
}

// Checks both what the job says and the mode on disk, as the returned flag alone would not show
// which users may run the file.
TEST_F (DownloadInstaller, MakesTheInstallerExecutableForTheUserOnly)
{
    serveBody ("#!/bin/sh\n");

    EXPECT_TRUE (download ("kestrune.run").executable);

    struct stat info {};
    ASSERT_EQ (::stat (target ("kestrune.run").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_NE (info.st_mode & S_IXUSR, 0u);
    // Neither bit may be set, so a mode such as 0755 fails while 0700 passes.
    EXPECT_EQ (info.st_mode & (S_IXGRP | S_IXOTH), 0u);
}

// Makes every later attempt of this process to change a file's mode fail with
// EPERM, as some file systems and sandboxes do.
bool refuseModeChanges()
{
    // Covers the calls by descriptor, by path and relative to a folder, so the refusal does not
    // depend on which of them the job uses.
    return testing_support::refuseSystemCalls ({ SYS_fchmod, SYS_chmod, SYS_fchmodat }, EPERM);
}

// The installer is complete even where it cannot be marked executable: it is
// kept, and the job says so rather than failing. The refusal lasts for the
// rest of a process, so it runs in a child of its own.
TEST (DownloadInstallerModeRefused, ACompleteInstallerIsKeptAndSaidToBeNotExecutable)
{
    // The child test has the DISABLED_ prefix, so a normal run passes over it and it runs only
    // when asked for by name.
    EXPECT_CHILD_PASSED ("DownloadInstaller.DISABLED_ModeRefusedChild", "this system gives no seccomp filter");
}

// Child half of the test above. The filter has to be in place before the download, as the mode is
// changed while the job runs.
TEST_F (DownloadInstaller, DISABLED_ModeRefusedChild)
{
    SKIP_CHILD_UNLESS (refuseModeChanges());
    const auto body = service_testing::sampleBytes (300000);
    serveBody (body);

    // The call must return rather than throw: a refused mode change shows only in this flag, while
    // the content and the name are the same as after a normal download.
    EXPECT_FALSE (download ("kestrune.run").executable);

    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);
    EXPECT_EQ (filesInFolder(), 1);
    testing_support::reportToParent (testing_support::childPassed);
}

// A chunked answer has no length, so the total is -1 from the first report to the last while done
// still counts up to 200000.
TEST_F (DownloadInstaller, ReportsAnUnknownLengthForAChunkedBody)
{
    const auto body = service_testing::sampleBytes (200000);
    serve ([body] (int, httplib::Response& response) { sendChunked (response, body); });

    download ("kestrune.run");

    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);
    EXPECT_EQ (reports.back(), (ProgressReport { 200000, -1, "" }));

    for (const auto& report : reports)
        EXPECT_EQ (report.total, -1);
}

// 1073741824 is one byte more than the length the next test gets accepted, so the two together fix
// the limit to the byte. The empty report list and the single request show that the refusal comes
// before the transfer starts and is not tried again.
TEST_F (DownloadInstaller, RefusesAnAnnouncedLengthAboveTheLimitBeforeOpeningTheFile)
{
    serve ([] (int, httplib::Response& response) { breakOff (response, std::string (1000, 'x'), 1000, 1073741824); });

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { download ("kestrune.run"); }), "file is too large");
    EXPECT_FALSE (target ("kestrune.run").exists());
    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (requests, 1);
}

// A length of exactly the limit passes the check; this server then sends only
// a little and closes, so every attempt breaks off.
TEST_F (DownloadInstaller, AcceptsAnAnnouncedLengthAtTheLimit)
{
    serve ([] (int, httplib::Response& response) { breakOff (response, std::string (1000, 'x'), 1000, 1073741823); });

    // The numbers fit together: 1073741823 announced less the 1000 received leaves the 1073740823
    // named at the end of the message.
    EXPECT_EQ (messageOfThrown<ClientError> ([&] { download ("kestrune.run"); }),
               "transfer broke off after 1000 of 1073741823 bytes: transfer closed with 1073740823 bytes remaining to read");
    EXPECT_EQ (reports.front(), (ProgressReport { 0, 1073741823, "" }));
    // The first attempt added bytes, so it used up no retry.
    EXPECT_EQ (requests, 5);
    // Five requests but three notices: attempt 1 brought 1000 bytes and cost nothing, attempts 2,
    // 3 and 4 got no further and used up one retry each, and attempt 5 ended the job.
    EXPECT_EQ (retryNotices().size(), 3u);
}

// One first attempt and three retries make four requests. A 404 brings no body to report, so the
// list holds the three notices and nothing else.
TEST_F (DownloadInstaller, TriesAClientErrorFourTimes)
{
    serve ([] (int, httplib::Response& response) { response.status = 404; });

    EXPECT_EQ (messageOfThrown<ClientError> ([&] { download ("kestrune.run"); }), "HTTP error code 404");
    EXPECT_EQ (requests, 4);
    EXPECT_EQ (reports, (std::vector<ProgressReport> { { 1, 3, "retry" }, { 2, 3, "retry" }, { 3, 3, "retry" } }));
    EXPECT_FALSE (target ("kestrune.run").exists());
}

// Each new connection would cost the user a handshake more.
TEST_F (DownloadInstaller, TriesAgainOverTheSameConnection)
{
    // Filled on the server's side and read only after the job has ended, when no request is under
    // way.
    std::vector<int> clientPorts;
    serveRequests ([&clientPorts] (int, const httplib::Request& request, httplib::Response& response)
    {
        clientPorts.push_back (request.remote_port);
        response.status = 404;
    });

    EXPECT_THROW (download ("kestrune.run"), ClientError);
    ASSERT_EQ (clientPorts.size(), 4u);
    // The remote port is the client's end of the connection. A new connection would normally come
    // from another port, so four equal ports mean one connection was used throughout.
    EXPECT_EQ (clientPorts, std::vector<int> (4, clientPorts.front()));
}

// Unlike the 404 above, a 503 ends the job at the first answer: one request, no notice, and the
// error type is HttpError.
TEST_F (DownloadInstaller, DoesNotRetryAServerError)
{
    serve ([] (int, httplib::Response& response) { response.status = 503; });

    EXPECT_EQ (messageOfThrown<HttpError> ([&] { download ("kestrune.run"); }), "HTTP error code 503");
    EXPECT_EQ (requests, 1);
    EXPECT_TRUE (reports.empty());
}

TEST_F (DownloadInstaller, AnEarlierInstallerStaysUntilTheNewOneIsComplete)
{
    const auto body = service_testing::sampleBytes (1000);
    serveBody (body);
    const auto existing = target ("kestrune.run");
    ASSERT_TRUE (existing.replaceWithText ("earlier installer"));

    std::string contentAtStart;
    // The report with done at 0 comes once the answer's head is known, so the file read here shows
    // what lies at the target while the transfer is starting. If no such report came,
    // contentAtStart would stay empty and the check below would fail.
    onReport = [&] (const ProgressReport& report)
    {
        if (report.done == 0)
            contentAtStart = fileBytes (existing);
    };

    download ("kestrune.run");

    EXPECT_EQ (contentAtStart, "earlier installer");
    EXPECT_EQ (fileBytes (existing), body);
    // A single entry means the new file took the place of the old one and no piece was left beside
    // it.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A known length of 0 is reported as a total of 0, not as the -1 of an unknown length, and the
// file is created although no byte is ever written.
TEST_F (DownloadInstaller, WritesAnEmptyFileForAnEmptyBody)
{
    serveBody ("");

    download ("kestrune.run");

    EXPECT_TRUE (target ("kestrune.run").existsAsFile());
    EXPECT_EQ (target ("kestrune.run").getSize(), 0);
    EXPECT_EQ (reports, (std::vector<ProgressReport> { { 0, 0, "" } }));
}

// None of the three levels exists beforehand, so the job has to create the parents as well as the
// last folder.
TEST_F (DownloadInstaller, CreatesMissingFolders)
{
    serveBody ("installer");
    const auto folder = temporary.folder.getChildFile ("a/b/c");

    downloadInto (folder, "kestrune.run");

    EXPECT_EQ (fileBytes (folder.getChildFile ("kestrune.run")), "installer");
}

TEST_F (DownloadInstaller, FailsWhenTheFolderCannotBeCreated)
{
    serveBody ("installer");
    // A plain file in the place of a parent folder makes the creation fail for every user, root
    // included, which a folder without write permission would not.
    const auto blocker = temporary.folder.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto folder = blocker.getChildFile ("sub");

    EXPECT_EQ (messageOfThrown<IOError> ([&] { downloadInto (folder, "kestrune.run"); }),
               fmt::format ("failed to create directory `{}`", folder.getFullPathName().toStdString()));
}

// A folder already has the installer's name, so no file can take that place. The error names the
// installer's own path and gives the system's text for the reason.
TEST_F (DownloadInstaller, FailsWhenTheTargetCannotBeOpened)
{
    serveBody ("installer");
    ASSERT_TRUE (target ("kestrune.run").createDirectory());

    EXPECT_EQ (messageOfThrown<IOError> ([&] { download ("kestrune.run"); }),
               fmt::format ("failed to open file `{}`, reason is: `Is a directory`",
                            target ("kestrune.run").getFullPathName().toStdString()));
}

// One file name the job must refuse. The name is used in the link as it stands, and shown is how
// the error message must print it.
struct HostileName
{
    // Becomes the last part of the test's name, where googletest allows only letters, digits and
    // underscores.
    const char* label;
    std::string name;
    // Same as name except for control bytes, which appear as a backslash, an x and two hex digits:
    // a newline becomes \x0a. That keeps the message on one line and stops an escape sequence from
    // acting on a terminal.
    std::string shown;
};

class DownloadInstallerHostileName : public DownloadInstaller,
                                     public ::testing::WithParamInterface<HostileName> {};

// The name comes from the server and lands in a folder of the user's, maybe
// the home folder: it is refused before anything is asked or opened.
TEST_P (DownloadInstallerHostileName, IsRefusedBeforeAnythingHappens)
{
    // The server is up and would answer, so a count of 0 requests shows that the job did not ask,
    // not that it failed to connect.
    serveBody ("installer");
    const auto& hostile = GetParam();

    const auto folder = temporary.folder.getFullPathName().toStdString();
    // With an empty name the refused path is the folder itself, without a slash at the end. The
    // name "." gives the folder followed by "/.".
    const auto shownTarget = hostile.name.empty() ? folder : folder + "/" + hostile.shown;

    EXPECT_EQ (messageOfThrown<IOError> ([&] { download (hostile.name); }),
               fmt::format ("refused to write the installer to `{}`: unsafe file name `{}`", shownTarget, hostile.shown));
    EXPECT_EQ (requests, 0);
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
}

// The first three names stand for a folder rather than a file, and the fourth would be hidden. The
// last three carry a control byte in the middle, at the start and at the end, so a check that
// looks at one position only would let some of them through.
INSTANTIATE_TEST_SUITE_P (
    Names, DownloadInstallerHostileName,
    ::testing::Values (
        HostileName { "EndsInSlash", "", "" },
        HostileName { "Dot", ".", "." },
        HostileName { "DotDot", "..", ".." },
        HostileName { "Hidden", ".bashrc", ".bashrc" },
        HostileName { "Newline", "kestrune\n.run", "kestrune\\x0a.run" },
        HostileName { "Escape", "\x1b[2Jkestrune.run", "\\x1b[2Jkestrune.run" },
        HostileName { "Delete", "kestrune.run\x7f", "kestrune.run\\x7f" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// The answers carry no ETag. The second request gets the whole body, and the size and content of
// the file show that nothing of the first 100000 bytes was doubled.
TEST_F (DownloadInstaller, RetriesATransferThatBrokeOff)
{
    const auto body = service_testing::sampleBytes (300000);
    serve ([body] (int request, httplib::Response& response)
    {
        if (request == 1)
            breakOff (response, body, 100000, body.size());
        else
            response.set_content (body, "application/octet-stream");
    });

    download ("kestrune.run");

    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);
    EXPECT_EQ (requests, 2);
    EXPECT_TRUE (retryNotices().empty()) << "an attempt that added bytes used up a retry";
}

// The 0 as last argument selects the chunked form, so the message has no "of" part with a total.
// The count is as for a known length: one attempt that added bytes, three retries used up, and the
// last attempt.
TEST_F (DownloadInstaller, FailsWhenAChunkedTransferKeepsBreakingOff)
{
    serve ([] (int, httplib::Response& response) { breakOff (response, std::string (1000, 'x'), 1000, 0); });

    EXPECT_EQ (messageOfThrown<ClientError> ([&] { download ("kestrune.run"); }),
               "transfer broke off after 1000 bytes: transfer closed with outstanding read data remaining");
    EXPECT_EQ (requests, 5);
    EXPECT_EQ (retryNotices().size(), 3u);
    EXPECT_FALSE (target ("kestrune.run").exists()) << "a broken piece was left under the installer's name";
}

// A 404 gives the job no body to write, so after four failed attempts the file from before must be
// untouched.
TEST_F (DownloadInstaller, FailureBeforeAnyAttemptOpenedTheFileKeepsAnEarlierOne)
{
    serve ([] (int, httplib::Response& response) { response.status = 404; });
    ASSERT_TRUE (target ("kestrune.run").replaceWithText ("earlier installer"));

    EXPECT_EQ (messageOfThrown<ClientError> ([&] { download ("kestrune.run"); }), "HTTP error code 404");
    EXPECT_EQ (fileBytes (target ("kestrune.run")), "earlier installer");
}

// No byte for 8 s fails the attempt as a client error; the next one succeeds.
TEST_F (DownloadInstaller, RetriesATransferThatStalled)
{
    const auto body = service_testing::sampleBytes (300000);
    serve ([this, body] (int request, httplib::Response& response)
    {
        if (request > 1)
        {
            response.set_content (body, "application/octet-stream");
            return;
        }

        // Promises the whole body, sends 10 bytes and then goes silent without closing, so the
        // client can only notice by its own stall limit.
        response.set_content_provider (body.size(), "application/octet-stream",
                                       [this, body] (size_t, size_t, httplib::DataSink& sink)
                                       {
                                           sink.write (body.data(), 10);
                                           // Longer than the stall limit, so the client is the one
                                           // who gives up. This call still waits when the second
                                           // request arrives, which another server thread has to
                                           // answer; the fixture's destructor ends the wait.
                                           release.waitAtMost (std::chrono::seconds (30));
                                           return false;
                                       });
    });

    download ("kestrune.run");

    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);
    EXPECT_EQ (requests, 2);
}

// The server sends a part of the body and then holds the connection open far
// longer than the stall limit; the cancel comes from another thread, and the
// job must end soon after it, not when the stall limit ends the transfer.
TEST_F (DownloadInstaller, CancelStopsAWaitingTransferAtOnceAndRemovesThePiece)
{
    const auto body = service_testing::sampleBytes (131072);
    // Set on a server thread and polled by the cancelling thread.
    std::atomic<bool> sent { false };
    serve ([this, body, &sent] (int, httplib::Response& response)
    {
        // Announces 1310720 bytes and sends 131072, so the transfer cannot have ended by itself
        // when the cancel comes.
        response.set_content_provider (10 * body.size(), "application/octet-stream",
                                       [this, body, &sent] (size_t, size_t, httplib::DataSink& sink)
                                       {
                                           sink.write (body.data(), body.size());
                                           // Set after the write, so the cancel falls in the
                                           // middle of a transfer and not before it.
                                           sent = true;
                                           release.waitAtMost (std::chrono::seconds (60));
                                           return false;
                                       });
    });

    // Written by the canceller and read only after join, which makes the plain variable
    // sufficient.
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller ([&]
    {
        while (! sent)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        // Taken before the request to cancel, so the measured time includes the whole way from the
        // request to the end of the job.
        cancelledAt = std::chrono::steady_clock::now();
        control.requestCancel();
    });

    EXPECT_EQ (messageOfThrown<TaskCancelledError> ([&] { download ("kestrune.run"); }), "async task is cancelled");
    // Taken before join, so waiting for the other thread does not count towards the limit.
    const auto endedAt = std::chrono::steady_clock::now();
    canceller.join();

    // Two seconds leave room for a slow machine and are still well below the 8 seconds after which
    // a stall would end the transfer anyway.
    EXPECT_LT (endedAt - cancelledAt, std::chrono::seconds (2));
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (requests, 1);
}

// Here the cancel meets a job that has not even received a status line. No report may have come,
// neither progress nor a retry notice, as the cancel must not pass for a failed attempt.
TEST_F (DownloadInstaller, CancelWhileWaitingForAnAnswerEndsTheJob)
{
    serve ([this] (int, httplib::Response& response)
    {
        release.waitAtMost (std::chrono::seconds (30));
        response.status = 404;
    });

    std::thread canceller ([this]
    {
        // Gives the request time to reach the handler, which holds the answer back for up to 30
        // seconds.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        control.requestCancel();
    });

    EXPECT_EQ (messageOfThrown<TaskCancelledError> ([&] { download ("kestrune.run"); }), "async task is cancelled");
    canceller.join();

    EXPECT_TRUE (reports.empty());
    EXPECT_FALSE (target ("kestrune.run").exists());
}

TEST_F (DownloadInstaller, CancelDuringThePauseRemovesAFileAnAttemptOpened)
{
    // The head, and then the connection closes before any byte of the body.
    serve ([] (int, httplib::Response& response)
    {
        // Returning false on the first call sends the head with its length of 5000 and no body.
        // That is enough for the job to open its piece, which the cancel then has to remove.
        response.set_content_provider (5000, "application/octet-stream", [] (size_t, size_t, httplib::DataSink&) { return false; });
    });
    // The notice comes after the failed attempt and before the next one, so cancelling inside it
    // needs no timing. The single request below confirms that the pause did not run on into
    // another attempt.
    onReport = [this] (const ProgressReport& report)
    {
        if (report.message == "retry")
            control.requestCancel();
    };

    EXPECT_EQ (messageOfThrown<TaskCancelledError> ([&] { download ("kestrune.run"); }), "async task is cancelled");
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (requests, 1);
}

// Counterpart of the test above: a 404 opens no file, so the cancel has nothing of its own to
// remove and must leave the installer that was there.
TEST_F (DownloadInstaller, CancelDuringThePauseKeepsAFileItNeverOpened)
{
    serve ([] (int, httplib::Response& response) { response.status = 404; });
    ASSERT_TRUE (target ("kestrune.run").replaceWithText ("earlier installer"));
    onReport = [this] (const ProgressReport& report)
    {
        if (report.message == "retry")
            control.requestCancel();
    };

    EXPECT_EQ (messageOfThrown<TaskCancelledError> ([&] { download ("kestrune.run"); }), "async task is cancelled");
    EXPECT_EQ (fileBytes (target ("kestrune.run")), "earlier installer");
    EXPECT_EQ (requests, 1);
}

// Sends the job through the task runner, with its callbacks arriving through the message loop that
// the test pumps.
TEST_F (DownloadInstaller, RunsAsATaskOfTheRunner)
{
    const auto body = service_testing::sampleBytes (300000);
    serveBody (body);
    const auto address = link ("kestrune.run");
    const auto folder = temporary.folder.getFullPathName().toStdString();

    std::vector<ProgressReport> delivered;
    std::optional<Failure> failure;
    // Set on success and on failure alike, so a failing job ends the wait below at once and shows
    // up in failure instead of as a timeout.
    bool finished = false;

    // The job captures address and folder by value and so uses its own copies. The three callbacks
    // refer to the test's locals, so the test has to stay in this scope until finished is set.
    testing_support::testTasks().call<DownloadedInstaller> ([address, folder] (const AsyncControlBlock& task, ProgressFunction progress)
                                                            { return runJob (task, progress, folder, address); },
                                                            [&] (DownloadedInstaller) { finished = true; },
                                                            [&] (double done, double total, std::string message) { delivered.push_back ({ done, total, message }); },
                                                            [&] (Failure error) { failure = std::move (error); finished = true; });

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return finished; }));
    EXPECT_FALSE (failure.has_value());
    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);
    ASSERT_FALSE (delivered.empty());
    EXPECT_EQ (delivered.back(), (ProgressReport { 300000, 300000, "" }));
}
// The first answer carries an ETag and stops after 100000 bytes; the second request must ask for
// the remainder and say which version it belongs to.
TEST_F (DownloadInstaller, ResumesWhereTheTransferBrokeOff)
{
    const auto body = service_testing::sampleBytes (300000);
    std::string range, ifRange;
    serveRequests ([&] (int request, const httplib::Request& asked, httplib::Response& response)
    {
        response.set_header ("ETag", "\"v1\"");

        if (request == 1)
            return breakOff (response, body, 100000, body.size());

        range = asked.get_header_value ("Range");
        ifRange = asked.get_header_value ("If-Range");
        // The server cuts the range itself and answers 206 with its Content-Range.
        response.set_content (body, "application/octet-stream");
    });

    download ("kestrune.run");

    // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 300000 bytes.
    EXPECT_TRUE (fileBytes (target ("kestrune.run")) == body);
    // Bytes count from 0: the piece holds 0 to 99999, so the first one missing is 100000. The end
    // is left open.
    EXPECT_EQ (range, "bytes=100000-");
    // The tag goes back with its quotes, exactly as the server sent it. It is what lets the server
    // answer with the whole file should it have changed.
    EXPECT_EQ (ifRange, "\"v1\"");
    EXPECT_EQ (requests, 2);
    EXPECT_TRUE (retryNotices().empty());
    // Resumed progress goes on from the bytes already there; starting again from 0 would fail
    // here.
    EXPECT_TRUE (progressNeverWentBack());
    EXPECT_EQ (reports.back(), (ProgressReport { 300000, 300000, "" }));
    EXPECT_EQ (filesInFolder(), 1);
}

// The second answer is the whole file in both cases; changedFile decides whether its content also
// differs from the first.
struct StartOver
{
    const char* label;
    bool changedFile;
};

class DownloadInstallerStartsOver : public DownloadInstaller, public ::testing::WithParamInterface<StartOver> {};

// A server without ranges, or one whose file changed (If-Range no longer
// matches), answers 200 with the whole file: the piece is thrown away.
TEST_P (DownloadInstallerStartsOver, WhenTheAnswerIsNotTheRest)
{
    const auto first = service_testing::sampleBytes (300000);
    // Shorter than the first body and made of other bytes, so a new file written over the old
    // piece without cutting it, or added behind its 100000 bytes, could not match.
    const auto second = GetParam().changedFile ? std::string (250000, 'n') : first;
    serveRequests ([&] (int request, const httplib::Request&, httplib::Response& response)
    {
        response.set_header ("ETag", request == 1 ? "\"v1\"" : "\"v2\"");

        if (request == 1)
            return breakOff (response, first, 100000, first.size());

        // An explicit 200 without a length keeps the server from cutting a range itself.
        response.status = 200;
        sendChunked (response, second);
    });

    download ("kestrune.run");

    // In the unchanged case, adding the full answer to the piece would give 400000 bytes instead
    // of 300000, so this also catches a 200 taken for the rest.
    EXPECT_TRUE (fileBytes (target ("kestrune.run")) == second);
    EXPECT_EQ (requests, 2);
    EXPECT_EQ (filesInFolder(), 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, DownloadInstallerStartsOver,
                          ::testing::Values (StartOver { "NoRangeSupport", false }, StartOver { "ChangedFile", true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// The update service said how large the installer is: a body without a
// length that ends early is not the installer.
TEST_F (DownloadInstaller, BodyShortOfTheAnnouncedSizeIsNeverASuccess)
{
    // The chunked body ends properly, so the transfer itself looks complete. Only the announced
    // 5000 shows that 4000 bytes are missing.
    serve ([] (int, httplib::Response& response) { sendChunked (response, std::string (1000, 'x')); });

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { downloadInto (temporary.folder, "kestrune.run", 5000); }),
               "transfer ended after 1000 of the announced 5000 bytes");
    // It may have been cut: one more whole transfer, and no more.
    EXPECT_EQ (requests, 2);
    // The final failure also removes the piece, so no file of 1000 bytes can be taken for the
    // installer.
    EXPECT_EQ (filesInFolder(), 0);
}

// Too many bytes end the job at the first request, whereas too few earn one more transfer.
TEST_F (DownloadInstaller, BodyBeyondTheAnnouncedSizeIsNeverASuccess)
{
    serve ([] (int, httplib::Response& response) { sendChunked (response, std::string (6000, 'x')); });

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { downloadInto (temporary.folder, "kestrune.run", 5000); }),
               "the server sent more than the announced 5000 bytes");
    EXPECT_EQ (requests, 1);
    EXPECT_EQ (filesInFolder(), 0);
}

// With no length in the answer there is nothing to check in advance, so the limit has to be held
// against the bytes as they come in: 120000 against 100000. The message is the same as for an
// announced length that is too large.
TEST_F (DownloadInstaller, SizeLimitHoldsForABodyWithoutLength)
{
    serve ([] (int, httplib::Response& response) { sendChunked (response, std::string (120000, 'x')); });
    DownloadSettings settings;
    settings.sizeLimit = 100000;

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { downloadInto (temporary.folder, "kestrune.run", 0, settings); }),
               "file is too large");
    EXPECT_EQ (requests, 1);
    EXPECT_EQ (filesInFolder(), 0);
}

// A symbolic link that already lies at the installer's path. With dangling set, nothing exists
// where it points.
struct PlantedLink
{
    const char* label;
    bool dangling;
};

class DownloadInstallerPlantedLink : public DownloadInstaller, public ::testing::WithParamInterface<PlantedLink> {};

// A link planted at the installer's name is replaced, never written through.
TEST_P (DownloadInstallerPlantedLink, IsReplacedNotFollowed)
{
    const auto body = service_testing::sampleBytes (5000);
    serveBody (body);
    // A second folder, so what the link points at lies outside the folder the job writes to.
    service_testing::TemporaryFolder elsewhere;
    const auto pointedAt = elsewhere.folder.getChildFile ("precious");

    // In the dangling case the file is never created, so its later existence could only come from
    // a write through the link.
    if (! GetParam().dangling)
    {
        ASSERT_TRUE (pointedAt.replaceWithText ("precious"));
    }

    const auto linkPath = target ("kestrune.run").getFullPathName().toStdString();
    ASSERT_EQ (::symlink (pointedAt.getFullPathName().toRawUTF8(), linkPath.c_str()), 0);

    download ("kestrune.run");

    struct stat info {};
    // lstat describes the entry itself. With stat, a link to a regular file would pass the next
    // check although it had not been replaced.
    ASSERT_EQ (::lstat (linkPath.c_str(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (fileBytes (target ("kestrune.run")), body);

    if (GetParam().dangling)
    {
        EXPECT_FALSE (pointedAt.exists());
    }
    else
    {
        // Content and mode are checked separately, because marking the installer executable by its
        // path could also reach through a link even where the content was written elsewhere.
        EXPECT_EQ (fileBytes (pointedAt), "precious");
        EXPECT_FALSE (pointedAt.hasFileExtension ("run"));
        ASSERT_EQ (::stat (pointedAt.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & S_IXUSR, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (Links, DownloadInstallerPlantedLink,
                          ::testing::Values (PlantedLink { "ToAFile", false }, PlantedLink { "Dangling", true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// A full disk, in a small file system mounted in a private mount namespace.
TEST (DownloadInstallerIsolated, FullDisk)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("DownloadInstallerIsolatedChild.DISABLED_FullDisk");
}

// Child half, run in namespaces of its own so that the mount does not touch the rest of the
// system.
TEST (DownloadInstallerIsolatedChild, DISABLED_FullDisk)
{
    service_testing::TemporaryFolder temporary;
    const auto folder = temporary.folder.getFullPathName().toStdString();
    // A new network namespace starts with its loopback interface down, and the local server cannot
    // be reached until it is up.
    SKIP_CHILD_UNLESS (testing_support::bringLoopbackUp());
    // Mounted over the temporary folder, so the job meets a file system of 64 KiB at an ordinary
    // path.
    SKIP_CHILD_UNLESS (::mount ("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0);

    // 1048576 bytes, sixteen times what the file system holds.
    const auto body = std::string (1 << 20, 'x');
    testing_support::LocalHttpServer http;
    // Two routes give the same body with and without a length, which lead to the two ways of
    // running out of space tested below.
    http.server.Get ("/sized/kestrune.run", [&] (const httplib::Request&, httplib::Response& response)
                     { response.set_content (body, "application/octet-stream"); });
    http.server.Get ("/chunked/kestrune.run", [&] (const httplib::Request&, httplib::Response& response)
                     { sendChunked (response, body); });
    http.start();

    AsyncControlBlock control;
    const auto noProgress = [] (double, double, std::string) {};

    // A known size is checked before anything is written.
    const auto refused = messageOfThrown<IOError> ([&] { runJob (control, noProgress, folder, http.url ("/sized/kestrune.run")); });
    // The number of free bytes varies, so only the text around it is compared. rfind with position
    // 0 returns 0 exactly when the message begins with this text.
    EXPECT_EQ (refused.rfind (fmt::format ("not enough free space in `{}`: 1048576 bytes needed, ", folder), 0), 0u) << refused;
    // The ending " bytes free" is 11 characters long, counting its leading space.
    EXPECT_EQ (refused.substr (refused.size() - 11), " bytes free") << refused;

    // An unknown one fails at the write that does not fit, and leaves nothing.
    const auto failed = messageOfThrown<IOError> ([&] { runJob (control, noProgress, folder, http.url ("/chunked/kestrune.run")); });
    // The job writes to a hidden .part file next to the target and not to the installer's own
    // name, so that is the path in the message.
    EXPECT_EQ (failed, fmt::format ("failed to write to file `{}/.kestrune.run.part`", folder));
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    ::umount (folder.c_str());
    testing_support::reportToParent (testing_support::childPassed);
}

// The folder turns read-only during the download (the user's doing, or a
// remount): the piece cannot be removed, and the error says where it stayed.
// Root may write anywhere, so the child runs without root rights.
TEST (DownloadInstallerAsUser, FolderTurnsReadOnlyMidDownload)
{
    EXPECT_CHILD_PASSED_WITHOUT_ROOT ("DownloadInstallerAsUserChild.DISABLED_FolderTurnsReadOnly");
}

// Uses no fixture: it needs its own handler and a progress callback that changes the folder. Its
// first request breaks off, the second ends the job.
TEST (DownloadInstallerAsUserChild, DISABLED_FolderTurnsReadOnly)
{
    service_testing::TemporaryFolder temporary;
    const auto folder = temporary.folder.getFullPathName().toStdString();
    const auto body = std::string (5000, 'x');
    std::atomic<int> requests { 0 };

    testing_support::LocalHttpServer http;
    http.server.Get ("/files/kestrune.run", [&] (const httplib::Request&, httplib::Response& response)
    {
        // The first answer leaves a piece of 1000 bytes. The 503 that follows is not tried again,
        // so the job fails while that piece still exists.
        if (++requests == 1)
            breakOff (response, body, 1000, body.size());
        else
            response.status = 503;
    });
    http.start();

    AsyncControlBlock control;
    // An IOError is expected although the cause is a 503, since the piece that could not be
    // removed becomes part of the failure.
    const auto message = messageOfThrown<IOError> ([&]
    {
        runJob (control,
                [&] (double done, double, std::string)
                {
                    // Waits for the first counted bytes, by which time the piece exists. Removing
                    // a file needs write permission on its folder, so mode 0555 keeps the piece
                    // where it is.
                    if (done > 0)
                        ::chmod (folder.c_str(), 0555);
                },
                folder, http.url ("/files/kestrune.run"));
    });

    EXPECT_EQ (message, fmt::format ("HTTP error code 503; the partial download stayed at `{}/.kestrune.run.part`", folder));
    EXPECT_FALSE (juce::File (folder + "/kestrune.run").exists());

    ::chmod (folder.c_str(), 0755);
    testing_support::reportToParent (testing_support::childPassed);
}
// A cancel taken after the last byte but before the rename: the job ends as
// cancelled, removes its piece and leaves the earlier installer as it was.
TEST_F (DownloadInstaller, ACancelAtTheLastByteLeavesTheEarlierInstaller)
{
    const auto body = service_testing::sampleBytes (300000);
    serveBody (body);
    ASSERT_TRUE (target ("kestrune.run").replaceWithText ("earlier installer"));
    // The check for an empty message is needed because the notice for retry 3 of 3 also has done
    // equal to total. At this point the bytes are complete, but the target still holds the earlier
    // file.
    onReport = [this] (const ProgressReport& report)
    {
        if (report.message.empty() && report.done == report.total)
            control.requestCancel();
    };

    EXPECT_THROW (download ("kestrune.run"), TaskCancelledError);

    EXPECT_EQ (fileBytes (target ("kestrune.run")), "earlier installer");
    // One entry: the earlier installer, with no piece beside it.
    EXPECT_EQ (filesInFolder(), 1);
}

// After a failure the network may mend, the piece and its record stay, so
// that Try Again or the next run asks only for the rest; a piece that cannot
// belong to the file goes.
TEST_F (DownloadInstaller, APieceOutlivesAFailureOnlyWhereTheNetworkMayMendIt)
{
    // Two runs of the job share one folder. The first fails for good at 100000 bytes, and the
    // second must go on from what it left.
    const auto body = service_testing::sampleBytes (300000);
    std::atomic<bool> healed { false };
    std::string range;
    serveRequests ([&] (int, const httplib::Request& asked, httplib::Response& response)
    {
        response.set_header ("ETag", "\"v1\"");

        // The first request gets 100000 bytes. Later ones ask for the range from there on, for
        // which breakOff sends nothing, so the retries run out.
        if (! healed)
            return breakOff (response, body, 100000, body.size());

        range = asked.get_header_value ("Range");
        response.set_content (body, "application/octet-stream");
    });

    // The link breaks at the same byte every time: no progress after the first attempt.
    EXPECT_EQ (failureCauseKind ([&] { download ("kestrune.run"); }), FailureKind::cutShort);
    // The piece is the only name in the folder; nothing stands under the installer's own name
    // after the failure.
    EXPECT_EQ (download_testing::namesIn (temporary.folder), std::vector<std::string> { ".kestrune.run.part" });

    healed = true;
    download ("kestrune.run");
    // This run had no earlier attempt of its own, so the start at 100000 can only come from the
    // piece on disk.
    EXPECT_EQ (range, "bytes=100000-");
    EXPECT_TRUE (fileBytes (target ("kestrune.run")) == body);
    EXPECT_EQ (filesInFolder(), 1);
}

// Here the answer has both a length and an ETag, so its piece could be resumed. It is removed all
// the same, because 6000 bytes can never become the announced 5000.
TEST_F (DownloadInstaller, APieceThatCannotBelongToTheFileIsRemoved)
{
    serve ([] (int, httplib::Response& response)
    {
        response.set_header ("ETag", "\"v1\"");
        response.set_content (std::string (6000, 'x'), "application/octet-stream");
    });

    EXPECT_THROW (downloadInto (temporary.folder, "kestrune.run", 5000), ServerError);
    EXPECT_EQ (filesInFolder(), 0);
}

// Attempts that keep adding bytes are bounded by time, not by their number: a
// link that breaks every few kilobytes still brings the whole file.
TEST_F (DownloadInstaller, ALinkThatKeepsBreakingFinishes)
{
    // Each answer brings at most 10000 bytes and the body has 250000, so the job needs 25 answers,
    // far more than its three retries would allow.
    constexpr std::size_t step = 10000;
    const auto body = service_testing::sampleBytes (step * 25);
    serveRequests ([&] (int, const httplib::Request& asked, httplib::Response& response)
    {
        response.set_header ("ETag", "\"v1\"");
        const auto rangeText = asked.get_header_value ("Range");
        // The header reads like "bytes=10000-". Dropping the 6 characters of "bytes=" leaves
        // "10000-", and stoull stops at the dash. Without the header the request is for the whole
        // file.
        const auto first = rangeText.empty() ? 0 : (std::size_t) std::stoull (rangeText.substr (6));
        const auto sent = std::min (step, body.size() - first);

        // The first answer is a plain cut transfer; the ones after it are partial answers built
        // below.
        if (first == 0)
            return breakOff (response, body, sent, body.size());

        // For a request from 10000 the Content-Range names bytes 10000 to 249999 of 250000: the
        // whole rest is promised even though only one step of it is sent.
        download_testing::answerByHand (asked, response, 206,
                                        { { "ETag", "\"v1\"" },
                                          { "Content-Range", download_testing::contentRange (first, body.size() - 1, body.size()) } },
                                        std::string());
        const auto rest = body.substr (first);
        // The rest already begins at the requested byte, so the offset here counts from 0 again.
        response.set_content_provider (rest.size(), "application/octet-stream",
                                       [rest, sent] (size_t offset, size_t, httplib::DataSink& sink)
                                       {
                                           if (offset == 0)
                                               sink.write (rest.data(), sent);

                                           // True only when the write covered the entire rest, as
                                           // for the request from 240000. Before that it is false,
                                           // which closes the connection after one step.
                                           return offset == 0 && sent == rest.size();
                                       });
    });

    download ("kestrune.run");

    EXPECT_TRUE (fileBytes (target ("kestrune.run")) == body);
    // 25 requests if each brings a full step. The bound is looser, yet far above what a limit on
    // the number of attempts would give.
    EXPECT_GT (requests, 20);
    EXPECT_TRUE (retryNotices().empty()) << "attempts that add bytes use up no retry";
}

// Where the folder's file system takes no locks, the download goes on without
// the lock between programs; any other refusal of the lock fails it, naming
// the file, and leaves no empty piece behind. The refusal lasts for the rest
// of a process, so each case runs in a child of its own.
TEST (DownloadInstallerLocks, AFolderWithoutLocksStillTakesTheInstaller)
{
    // The first three errors stand for a file system without locks and EIO for any other refusal.
    // Each goes to its child through an environment variable.
    for (const auto* error : { "ENOLCK", "EOPNOTSUPP", "EINVAL", "EIO" })
    {
        const auto exitCode = testing_support::runTestInChild ("DownloadInstallerLocksChild.DISABLED_LockRefused",
                                                               { { "KESTRUNE_TEST_FLOCK_ERROR", std::string (error) } });
        EXPECT_CHILD_REPORTED_PASS (exitCode, "DownloadInstallerLocksChild.DISABLED_LockRefused", "this system gives no seccomp filter");
    }
}

TEST (DownloadInstallerLocksChild, DISABLED_LockRefused)
{
    // The parent sets this variable for each case, and the test cannot run without it.
    const std::string name = std::getenv ("KESTRUNE_TEST_FLOCK_ERROR");
    // A name other than the first three gives EIO, the one case in which the download has to fail.
    const auto error = name == "ENOLCK" ? ENOLCK : name == "EOPNOTSUPP" ? EOPNOTSUPP : name == "EINVAL" ? EINVAL : EIO;
    SKIP_CHILD_UNLESS (testing_support::refuseSystemCalls ({ SYS_flock }, error));

    service_testing::TemporaryFolder temporary;
    testing_support::LocalHttpServer http;
    const auto body = service_testing::sampleBytes (300000);
    http.server.Get ("/files/kestrune.run", [&] (const httplib::Request&, httplib::Response& response)
                     { response.set_content (body, "application/octet-stream"); });
    http.start();
    AsyncControlBlock control;
    // Kept as a callable so that the failing case can pass it to failureCauseKind while the others
    // call it directly, where an exception would fail the test.
    const auto run = [&] { runJob (control, [] (double, double, std::string) {}, temporary.folder.getFullPathName().toStdString(),
                                   http.url ("/files/kestrune.run")); };

    if (error == EIO)
    {
        // Had the job succeeded, the helper would return other, so this also proves that it threw.
        EXPECT_EQ (failureCauseKind (run), FailureKind::fileProblem) << name;
        EXPECT_TRUE (download_testing::namesIn (temporary.folder).empty()) << name;
    }
    else
    {
        run();
        EXPECT_TRUE (fileBytes (temporary.folder.getChildFile ("kestrune.run")) == body) << name;
        // The exact list of names shows that neither a piece nor a file for locking stays behind.
        EXPECT_EQ (download_testing::namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" }) << name;
    }

    testing_support::reportToParent (testing_support::childPassed);
}

} // namespace
