#include "model/FailureCause.h"
#include "model/InstallerSession.h"
#include "service/download/PartFile.h"
#include "support/ChildProcess.h"
#include "support/MessageLoop.h"
#include "support/TemporaryFolder.h"
#include "support/TestTasks.h"
#include "support/UpdateServiceDouble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testing_support::pumpUntil;
using Phase = InstallerSession::DownloadPhase;

namespace
{
juce::File installerIn (const juce::File& folder)
{
    return folder.getChildFile (testing_support::UpdateServiceDouble::installerName);
}

// Every file in folder, hidden pieces included.
int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles);
}

// A session whose update info is ready, downloading from service into a
// folder that already holds an earlier installer.
struct SessionWithEarlierInstaller
{
    explicit SessionWithEarlierInstaller (testing_support::UpdateServiceDouble& serviceToUse)
        : service (serviceToUse),
          session (testing_support::testTasks(), ServiceEndpoints (service.versionUrl(), service.linkUrl()))
    {
        installerIn (temporary.folder).replaceWithText ("earlier installer");
    }

    bool ready()
    {
        return pumpUntil ([this] { return session.getUpdateInfoState() == InstallerSession::UpdateInfoState::ready; });
    }

    testing_support::UpdateServiceDouble& service;
    testing_support::TemporaryFolder temporary { "kestrune-end-of-download" };
    InstallerSession session;
};

// Runs the child test in a process whose fsync and fdatasync wait while the
// gate file (KESTRUNE_TEST_FSYNC_GATE) exists, as a slow disk's flush does.
int runOnSlowDisk (const char* childTest)
{
    const testing_support::TemporaryFolder gates ("kestrune-fsync-gate");
    const auto gate = gates.folder.getChildFile ("gate").getFullPathName().toStdString();
    const char* asan = std::getenv ("ASAN_OPTIONS");

    return testing_support::runTestInChild (
        childTest,
        { { "LD_PRELOAD", std::string (KESTRUNE_FSYNC_GATE_LIBRARY) },
          { "KESTRUNE_TEST_FSYNC_GATE", gate },
          // The preloaded library comes before the sanitizer's run-time.
          { "ASAN_OPTIONS", std::string (asan != nullptr ? asan : "") + ":verify_asan_link_order=0" } });
}
} // namespace

// A cancel taken while the installer is flushed to a slow disk: the session
// says it is stopping until the job has ended, and then the job's own end,
// cancelled, with the earlier installer as it was and no piece left. The disk
// is slowed by a preloaded fsync, so it runs in a child of its own.
TEST (EndOfDownload, ACancelDuringTheFlushLeavesTheEarlierInstaller)
{
    const auto child = "EndOfDownloadChild.DISABLED_CancelDuringTheFlush";
    EXPECT_CHILD_REPORTED_PASS (runOnSlowDisk (child), child, "the child could not set itself up");
}

TEST (EndOfDownloadChild, DISABLED_CancelDuringTheFlush)
{
    const juce::File gate (std::getenv ("KESTRUNE_TEST_FSYNC_GATE"));
    const juce::File entered (gate.getFullPathName() + ".entered");
    testing_support::UpdateServiceDouble service;
    SessionWithEarlierInstaller fixture (service);
    auto& session = fixture.session;
    ASSERT_TRUE (fixture.ready());

    ASSERT_TRUE (gate.create());
    session.startDownload (fixture.temporary.folder);
    ASSERT_TRUE (pumpUntil ([&] { return entered.exists(); }, 30000)) << "the flush never began";

    session.cancelDownload();
    EXPECT_EQ (session.getDownloadPhase(), Phase::stopping);
    // While it stops, nothing of the new installer has taken the old one's place.
    testing_support::pumpFor (200);
    EXPECT_EQ (session.getDownloadPhase(), Phase::stopping);
    EXPECT_EQ (installerIn (fixture.temporary.folder).loadFileAsString(), "earlier installer");

    ASSERT_TRUE (gate.deleteFile());
    ASSERT_TRUE (pumpUntil ([&] { return session.getDownloadPhase() == Phase::ended; }, 30000));
    EXPECT_EQ (session.getOutcome().kind, DownloadOutcome::Kind::cancelled);
    EXPECT_EQ (installerIn (fixture.temporary.folder).loadFileAsString(), "earlier installer");
    EXPECT_EQ (filesIn (fixture.temporary.folder), 1) << "the piece is removed";
    testing_support::reportToParent (testing_support::childPassed);
}

// A cancel while the disk still holds a flush of what arrived so far (the
// piece's write-back, on its own thread), and one while the job waits for the
// disk to catch up: the job ends without waiting for the disk, with the
// earlier installer as it was and no piece left.
TEST (EndOfDownload, ACancelWhileTheDiskIsSlowDoesNotWaitForIt)
{
    const auto child = "EndOfDownloadChild.DISABLED_CancelWhileTheDiskIsSlow";
    EXPECT_CHILD_REPORTED_PASS (runOnSlowDisk (child), child, "the child could not set itself up");
}

TEST (EndOfDownloadChild, DISABLED_CancelWhileTheDiskIsSlow)
{
    const juce::File gate (std::getenv ("KESTRUNE_TEST_FSYNC_GATE"));
    const juce::File entered (gate.getFullPathName() + ".entered");
    constexpr auto range = (size_t) PartFile::writeBackStep;

    // What the server sends before it waits: three ranges (the job offers a
    // range once it has written at least a whole one since the last, so a
    // second offer, whose round flushes the first range and is held, needs
    // more than two ranges and a chunk), or six (the job then runs more than
    // four ranges ahead of the held disk, and waits).
    struct Case
    {
        size_t sentFirst;
        size_t writtenBeforeCancel;
        const char* when;
    };

    for (const auto& [sentFirst, writtenBeforeCancel, when] :
         { Case { 3 * range, 2 * range, "while the piece's flush is held" },
           Case { 6 * range + 1000, 4 * range, "while the job waits for the disk" } })
    {
        SCOPED_TRACE (when);
        testing_support::UpdateServiceDouble service (std::string (7 * range, 'k'));
        service.heldAfter = sentFirst;
        service.releaseInstaller = false;
        SessionWithEarlierInstaller fixture (service);
        auto& session = fixture.session;
        ASSERT_TRUE (fixture.ready());

        ASSERT_TRUE (gate.create());
        session.startDownload (fixture.temporary.folder);
        ASSERT_TRUE (pumpUntil ([&] { return entered.exists(); }, 30000)) << "no flush began while the piece arrived";
        // The piece's own size: the progress shown stops with the job's thread.
        const auto piece = fixture.temporary.folder.getChildFile (juce::String (".") + testing_support::UpdateServiceDouble::installerName + ".part");
        ASSERT_TRUE (pumpUntil ([&] { return piece.getSize() >= (juce::int64) writtenBeforeCancel; }, 30000)) << piece.getSize();
        testing_support::pumpFor (300);

        session.cancelDownload();
        EXPECT_TRUE (pumpUntil ([&] { return session.getDownloadPhase() == Phase::ended; }, 10000)) << "the cancel waited for the disk";
        EXPECT_TRUE (gate.exists());
        EXPECT_EQ (session.getOutcome().kind, DownloadOutcome::Kind::cancelled);
        EXPECT_EQ (installerIn (fixture.temporary.folder).loadFileAsString(), "earlier installer");
        EXPECT_EQ (filesIn (fixture.temporary.folder), 1) << "the piece is removed";

        ASSERT_TRUE (gate.deleteFile());
        ASSERT_TRUE (entered.deleteFile());
    }

    testing_support::reportToParent (testing_support::childPassed);
}

// A cancel that comes after the installer was put in place cannot undo it:
// the session ends as what the job did.
TEST (EndOfDownload, ACancelAfterTheRenameEndsAsASuccess)
{
    testing_support::UpdateServiceDouble service;
    SessionWithEarlierInstaller fixture (service);
    auto& session = fixture.session;
    ASSERT_TRUE (fixture.ready());

    session.startDownload (fixture.temporary.folder);
    const auto installer = installerIn (fixture.temporary.folder);

    // The job ends on its worker; its result waits in the message queue.
    for (int i = 0; i < 3000 && testing_support::testTasks().count() > 0; ++i)
        juce::Thread::sleep (10);

    ASSERT_EQ (installer.getSize(), (juce::int64) service.installerBytes.size());
    session.cancelDownload();
    EXPECT_EQ (session.getDownloadPhase(), Phase::stopping);

    ASSERT_TRUE (pumpUntil ([&] { return session.getDownloadPhase() == Phase::ended; }));
    EXPECT_EQ (session.getOutcome().kind, DownloadOutcome::Kind::succeeded);
    EXPECT_EQ (session.getOutcome().installerFile, installer);
}

// After a refused link the session says that it asks for a fresh one, and
// asks once: a service that cannot answer ends the download with the refusal.
TEST (EndOfDownload, AFreshLinkIsSaidAndAskedForOnce)
{
    testing_support::UpdateServiceDouble service;
    SessionWithEarlierInstaller fixture (service);
    auto& session = fixture.session;
    ASSERT_TRUE (fixture.ready());

    service.failingStatus = 403;
    service.failInstallerRequests = 1;
    service.releaseVersion = false;
    const auto versionRequestsBefore = service.versionRequests.load();
    session.startDownload (fixture.temporary.folder);

    ASSERT_TRUE (pumpUntil ([&] { return session.isRenewingLink(); }));
    // Refusals that name a wait of 0 s: a retry would follow at once.
    service.busyRetryAfter = 0;
    service.failVersionRequests = 10;
    service.releaseVersion = true;

    ASSERT_TRUE (pumpUntil ([&] { return session.getDownloadPhase() == Phase::ended; }, 30000));
    EXPECT_FALSE (session.isRenewingLink());
    EXPECT_EQ (session.getOutcome().kind, DownloadOutcome::Kind::failed);
    EXPECT_EQ (failureCauseOf (*session.getOutcome().failure).kind, FailureKind::serverBusy) << "the refusal, 403";
    EXPECT_EQ (service.versionRequests.load() - versionRequestsBefore, 1) << "one attempt, no retries";
}
