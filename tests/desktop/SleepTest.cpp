#include "desktop/SleepWatch.h"
#include "model/InstallerModel.h"
#include "service/computer/NetworkGate.h"
#include "service/download/ResumeRecord.h"
#include "support/MessageLoop.h"
#include "support/ModelEnvironment.h"
#include "support/PrivateBus.h"
#include "support/SleepAnnouncer.h"
#include "support/TestTasks.h"
#include "support/UpdateServiceDouble.h"
#include "theme/WizardIcons.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <cerrno>

#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using testing_support::pumpFor;
using testing_support::pumpUntil;
using Phase = InstallerSession::DownloadPhase;
using testing_support::SleepAnnouncer;

namespace
{
// The model, its download's network gate and a sleep watch on busAddress,
// wired as the program wires them.
struct SleepingModel
{
    SleepingModel (const ServiceEndpoints& endpoints, const std::string& busAddress)
        : model (loadWizardIcons(), testing_support::testTasks(), endpoints),
          watch (
              testing_support::testTasks(), [this] (bool asleep) { model.getSession().sleepChanged (asleep); },
              [gate = gate] (bool asleep)
              {
                  gate->setAsleep (asleep);

                  if (asleep)
                      gate->waitUntilNoTransfer (std::chrono::seconds (3));
              },
              busAddress)
    {
        model.getSession().setNetworkGate (gate);
    }

    std::shared_ptr<NetworkGate> gate = std::make_shared<NetworkGate>();
    InstallerModel model;
    SleepWatch watch;
};

// Counts the retries a session tells.
struct RetryCount : InstallerSession::Listener
{
    void downloadRetrying (const RetryNotice&) override { ++told; }
    int told = 0;
};

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::optional<long long> sizeOf (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;

    return (long long) info.st_size;
}

// The resume record kept with a piece; the errno of the failure else (ENOTSUP
// where the file system keeps no records).
std::pair<std::optional<ResumeRecord>, int> recordOf (const juce::File& piece)
{
    std::string text (4096, '\0');
    const auto size = ::getxattr (piece.getFullPathName().toRawUTF8(), "user.kestrune.resume", text.data(), text.size());

    if (size < 0)
        return { std::nullopt, errno };

    text.resize ((size_t) size);
    return { parseResumeRecord (text), 0 };
}
} // namespace

// Sleep as logind announces it on the system bus (DBUS_SYSTEM_BUS_ADDRESS):
// the running download ends its attempt with its piece kept and the session
// says it is paused; after waking, the rest is asked for from where the
// piece ends. A signal from anyone but logind changes nothing.
TEST (Sleep, ADownloadPausesForSleepAndGoesOnWhereItStoppedOnWaking)
{
    struct Case
    {
        const char* name;
        bool fromLogind;
    };

    for (const auto& row : { Case { "from logind", true }, Case { "from another connection", false } })
    {
        SCOPED_TRACE (row.name);
        testing_support::PrivateBus systemBus;
        ASSERT_TRUE (systemBus.running());
        testing_support::ScopedEnvironmentVariable systemBusVariable ("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address);

        SleepAnnouncer logind (systemBus.address, true);
        SleepAnnouncer stranger (systemBus.address, false);
        ASSERT_TRUE (logind.isReady() && stranger.isReady());
        auto& announcer = row.fromLogind ? logind : stranger;

        testing_support::UpdateServiceDouble service;
        service.setInstallerFields ({ { "ETag", "\"v1\"" } });
        // The first answer stops after its first piece; only a request for the rest gets more.
        service.releaseInstaller = false;
        service.resumedAnswersFlow = true;
        testing_support::ModelEnvironment environment (service.versionUrl(), service.linkUrl());

        SleepingModel sleeping (environment.endpoints, systemBusAddress());
        auto& session = sleeping.model.getSession();
        RetryCount retries;
        session.addListener (&retries);
        ASSERT_TRUE (pumpUntil ([&] { return sleeping.watch.isListening(); }));

        const auto folder = environment.folders.home.getChildFile ("Downloads");
        const auto piece = folder.getChildFile (pieceFileName (service.installerName));
        session.startDownload (folder);
        ASSERT_TRUE (pumpUntil ([&] { return session.getBytesDone() == (double) service.firstPiece; }));

        // Listening, the watch holds a delay lock.
        ASSERT_TRUE (logind.isLockHeld());
        EXPECT_EQ (1, logind.locksTaken());

        announcer.prepareForSleep (true);

        // logind waits for the lock: it is let go once the transfer has ended.
        if (row.fromLogind)
        {
            ASSERT_TRUE (pumpUntil ([&] { return ! logind.isLockHeld(); }));
            EXPECT_FALSE (sleeping.gate->isTransferring());
            EXPECT_TRUE (sleeping.gate->isAsleep());
            ASSERT_TRUE (pumpUntil ([&] { return session.isAsleep(); }));
        }

        // Asleep, the download asks for nothing; its piece stays.
        pumpFor (300);
        EXPECT_EQ (row.fromLogind, session.isAsleep());
        EXPECT_EQ (Phase::downloading, session.getDownloadPhase());
        EXPECT_EQ (1, service.installerRequests.load());
        EXPECT_EQ (std::optional<long long> ((long long) service.firstPiece), sizeOf (piece));
        EXPECT_EQ (! row.fromLogind, logind.isLockHeld());

        if (const auto [record, error] = recordOf (piece); error != ENOTSUP)
        {
            ASSERT_TRUE (record.has_value()) << error;
            EXPECT_EQ ("\"v1\"", record->entityTag);
            EXPECT_EQ ((std::int64_t) service.installerBytes.size(), record->total);
        }

        announcer.prepareForSleep (false);

        if (! row.fromLogind)
            service.releaseInstaller = true;

        ASSERT_TRUE (pumpUntil ([&] { return session.getDownloadPhase() == Phase::ended; }, 20000));
        ASSERT_EQ (DownloadOutcome::Kind::succeeded, session.getOutcome().kind);
        EXPECT_EQ (service.installerBytes, contentOf (folder.getChildFile (service.installerName)));
        EXPECT_FALSE (session.isAsleep());
        // After waking, the next sleep is waited for again.
        EXPECT_TRUE (pumpUntil ([&] { return logind.isLockHeld(); }));
        EXPECT_EQ (row.fromLogind ? 2 : 1, logind.locksTaken());

        // No byte came twice, and no retry was used.
        const auto expectedRanges = row.fromLogind ? std::vector<std::string> { "", "bytes=131072-" } : std::vector<std::string> { "" };
        EXPECT_EQ (expectedRanges, service.installerRanges());
        EXPECT_EQ (0, session.getLastRetry().retry);
        EXPECT_EQ (0, retries.told);
        session.removeListener (&retries);
    }
}

// Without a system bus, or with one where logind does not run, the watch
// never tells anything and a download runs as it always did.
TEST (Sleep, WithoutLogindNothingChanges)
{
    testing_support::PrivateBus busWithoutLogind;
    ASSERT_TRUE (busWithoutLogind.running());

    for (const auto& address : { std::string(), std::string ("unix:path=/nonexistent/system_bus_socket"), busWithoutLogind.address })
    {
        SCOPED_TRACE (address);
        testing_support::UpdateServiceDouble service;
        testing_support::ModelEnvironment environment (service.versionUrl(), service.linkUrl());
        SleepingModel sleeping (environment.endpoints, address);
        auto& session = sleeping.model.getSession();

        session.startDownload (environment.folders.home.getChildFile ("Downloads"));
        ASSERT_TRUE (pumpUntil ([&] { return session.getDownloadPhase() == Phase::ended; }, 20000));
        EXPECT_EQ (DownloadOutcome::Kind::succeeded, session.getOutcome().kind);
        EXPECT_EQ (1, service.installerRequests.load());
        EXPECT_EQ (address == busWithoutLogind.address, sleeping.watch.isListening());
        EXPECT_FALSE (session.isAsleep());
    }
}
