/*
 * Runs an installer model against a local double of the update service and follows its session
 * from the first update-info request to the end of a download. The fixture sets the double up
 * before any model exists; a test then makes the model, whose request starts at once on a worker,
 * and pumps the message loop so that the answer can arrive. Until the loop is pumped the session's
 * state stands still, which lets the tests look at it mid-request, cancel it or delete the model.
 * The counts kept by the double show whether a request was really sent, repeated or left out.
 */
#include "errors/Errors.h"
#include "model/InstallerModel.h"
#include "support/JucePrinters.h"
#include "support/MessageLoop.h"
#include "support/ModelEnvironment.h"
#include "support/TestTasks.h"
#include "support/UpdateServiceDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using State = InstallerSession::UpdateInfoState;
using testing_support::pumpFor;
using testing_support::pumpUntil;

// Counts the session's change notifications.
struct CountingListener : InstallerSession::Listener
{
    void installerSessionChanged() override { ++count; }
    int count = 0;
};

// How the double answers the version request.
enum class Mode { succeed, fail, holdUntilReleased };

class InstallerModelTest : public ::testing::Test
{
protected:
    // The mode has to be settled here, before makeModel, because a new model sends its request at
    // once.
    explicit InstallerModelTest (Mode mode = Mode::succeed) : environment (service.versionUrl(), service.linkUrl())
    {
        service.releaseVersion = mode != Mode::holdUntilReleased;
        // 1000 is far more than these tests ask for, so failing goes on until a test sets the
        // count back to 0.
        service.failVersionRequests = mode == Mode::fail ? 1000 : 0;
    }

    // True means only that the request is over: failed ends the wait as well as ready, so callers
    // check the state afterwards.
    bool settles (InstallerModel* model)
    {
        return pumpUntil ([model] { return model->getSession().getUpdateInfoState() != State::requesting; });
    }

    // Every worker has ended and the messages it posted have run.
    static bool workersEndedAndDelivered()
    {
        if (! pumpUntil ([] { return testing_support::testTasks().count() == 0; }))
            return false;

        // An ended worker may have left its last message in the queue, so the loop runs a little
        // longer to deliver it.
        pumpFor (50);
        return true;
    }

    InstallerModel& makeModel()
    {
        // The new model is built before the assignment deletes an earlier one, so a test that
        // wants one at a time resets ownedModel first.
        ownedModel = std::make_unique<InstallerModel> (loadWizardIcons(), testing_support::testTasks(), environment.endpoints);
        return *ownedModel;
    }

    // The order of these members matters: environment is built from the URLs of service, and
    // destruction in reverse removes the model first, while its server and folders still exist.
    testing_support::UpdateServiceDouble service;
    testing_support::ModelEnvironment environment;
    std::unique_ptr<InstallerModel> ownedModel;
};

// The test framework builds a fixture without arguments, so each other mode needs a subclass that
// passes it on.
class SlowService : public InstallerModelTest
{
protected:
    SlowService() : InstallerModelTest (Mode::holdUntilReleased) {}
};

class FailingService : public InstallerModelTest
{
protected:
    FailingService() : InstallerModelTest (Mode::fail) {}
};
} // namespace

TEST_F (InstallerModelTest, StartsWithItsDefaultsAndAsksTheServiceAtOnce)
{
    auto* model = &makeModel();

    EXPECT_EQ (model->getProductName(), "Kestrune");
    EXPECT_EQ (model->getDestinationFolder(), environment.folders.home.getChildFile ("Documents/Kestrune Downloads"));
    EXPECT_EQ (model->getSession().getOutcome().installerFile, juce::File());
    EXPECT_EQ (model->getSession().getOutcome().kind, DownloadOutcome::Kind::none);
    EXPECT_FALSE (model->getSession().getOutcome().failure.has_value());
    EXPECT_NE (model->getIcons().logo, nullptr);
    ASSERT_EQ (model->getLanguages().size(), 3u);
    // Compares addresses: the current language is the first entry of the model's own list, not an
    // equal copy.
    EXPECT_EQ (model->getCurrentLanguage(), &model->getLanguages()[0]);

    // Sure to hold however fast the service is, since nothing has been pumped since the model was
    // made.
    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::requesting);
    ASSERT_TRUE (settles (model));
    ASSERT_EQ (model->getSession().getUpdateInfoState(), State::ready);
    ASSERT_NE (model->getSession().getUpdateInfo(), nullptr);
    EXPECT_EQ (model->getSession().getUpdateInfo()->downloadLink, service.installerUrl());
    EXPECT_FALSE (model->getSession().getUpdateInfoError().has_value());
    EXPECT_EQ (service.versionRequests, 1);
}

TEST_F (InstallerModelTest, SuccessIsFinal)
{
    auto* model = &makeModel();
    ASSERT_TRUE (settles (model));
    const auto answer = model->getSession().getUpdateInfo();

    model->getSession().requestUpdateInfo();
    // Gives a wrongly sent second request time to reach the service before the count is read.
    pumpFor (200);

    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::ready);
    EXPECT_EQ (model->getSession().getUpdateInfo(), answer);
    EXPECT_EQ (service.versionRequests, 1);
}

TEST_F (InstallerModelTest, ModelsCanBeMadeAndDestroyedOneAfterAnother)
{
    for (int i = 1; i <= 3; ++i)
    {
        CountingListener notifications;
        auto* made = &makeModel();
        made->getSession().addListener (&notifications);

        ASSERT_TRUE (settles (made)) << i;
        EXPECT_EQ (made->getSession().getUpdateInfoState(), State::ready) << i;
        // The listener joined after the request had begun, so the one change it hears is the
        // request's end.
        EXPECT_EQ (notifications.count, 1) << i;
        // The double outlives the models and its count runs on: the third model brings it to 3.
        EXPECT_EQ (service.versionRequests, i);
        // The listener is local to this pass of the loop, so the model that knows its address has
        // to go first.
        ownedModel.reset();
    }
}

TEST_F (SlowService, RequestWhileRequestingChangesNothing)
{
    auto* model = &makeModel();
    // Waits until the service holds the request, so that the calls below surely meet one under
    // way.
    ASSERT_TRUE (pumpUntil ([this] { return service.versionRequests == 1; }));
    // Copies the number rather than the pointer; otherwise the later comparison would read the
    // same object twice and could not fail.
    const auto generation = *model->getSession().getUpdateInfoTask().getGeneration();

    model->getSession().requestUpdateInfo();
    model->getSession().requestUpdateInfo();

    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::requesting);
    EXPECT_EQ (*model->getSession().getUpdateInfoTask().getGeneration(), generation);

    service.releaseVersion = true;
    ASSERT_TRUE (settles (model));
    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::ready);
    pumpFor (200);
    EXPECT_EQ (service.versionRequests, 1);
}

TEST_F (SlowService, ResultAfterCancelIsDropped)
{
    auto* model = &makeModel();
    CountingListener notifications;
    model->getSession().addListener (&notifications);
    ASSERT_TRUE (pumpUntil ([this] { return service.versionRequests == 1; }));

    // The answer is complete and waits in the message queue (the worker has
    // ended, nothing has been pumped) when the request is cancelled: the model
    // must not take it.
    service.releaseVersion = true;
    // Waits without pumping; pumpUntil here would deliver the answer before it could be cancelled.
    ASSERT_TRUE (testing_support::testTasks().waitUntilNoneRuns (30000));
    model->getSession().getUpdateInfoTask().cancel();
    ASSERT_TRUE (workersEndedAndDelivered());

    // A cancelled request also ends as failed; the absent error is what tells it from a real
    // failure.
    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::failed);
    EXPECT_EQ (model->getSession().getUpdateInfo(), nullptr);
    EXPECT_FALSE (model->getSession().getUpdateInfoError().has_value());
    EXPECT_FALSE (model->getSession().getUpdateInfoTask().hasSucceeded());
    EXPECT_EQ (notifications.count, 0);
}

TEST_F (SlowService, DeletingTheModelWhileRequestingAbandonsTheRequest)
{
    CountingListener notifications;
    makeModel().getSession().addListener (&notifications);
    // A weak pointer, so that the test itself does not keep the generation alive and the expiry
    // check at the end means something.
    const std::weak_ptr<std::uint64_t> generation = ownedModel->getSession().getUpdateInfoTask().getGeneration();
    ASSERT_TRUE (pumpUntil ([this] { return service.versionRequests == 1; }));

    ownedModel.reset();

    // The pending answer still holds the request's generation, now stale.
    ASSERT_FALSE (generation.expired());
    EXPECT_EQ (*generation.lock(), 1u);

    service.releaseVersion = true;
    ASSERT_TRUE (workersEndedAndDelivered());

    EXPECT_EQ (notifications.count, 0);
    // The undelivered answer was the last owner, so expiry shows that it has been let go.
    EXPECT_TRUE (generation.expired());
}

TEST_F (FailingService, FailureKeepsTheErrorUntilTheNextRequest)
{
    auto* model = &makeModel();
    ASSERT_TRUE (settles (model));

    ASSERT_EQ (model->getSession().getUpdateInfoState(), State::failed);
    EXPECT_EQ (model->getSession().getUpdateInfo(), nullptr);
    ASSERT_TRUE (model->getSession().getUpdateInfoError().has_value());
    EXPECT_EQ (model->getSession().getUpdateInfoError()->detail, "HTTP error code 503");
    EXPECT_EQ (model->getSession().getUpdateInfoError()->facts.status, 503);

    service.failVersionRequests = 0;
    model->getSession().requestUpdateInfo();

    // The new request clears the old error as it starts, not when its answer comes.
    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::requesting);
    EXPECT_FALSE (model->getSession().getUpdateInfoError().has_value());
    EXPECT_EQ (model->getSession().getUpdateInfo(), nullptr);

    ASSERT_TRUE (settles (model));
    EXPECT_EQ (model->getSession().getUpdateInfoState(), State::ready);
    EXPECT_EQ (service.versionRequests, 2);
}

// A link the installer's server refuses (an expired signature) is asked of
// the update service again while the download runs, and the download goes on
// with it: no retry, no failure.
TEST_F (InstallerModelTest, ARefusedLinkIsAskedForAgainDuringTheDownload)
{
    service.signLinks = true;
    // Only the first installer request is refused, with the 403 set below; the second gets the
    // file.
    service.failInstallerRequests = 1;
    service.failingStatus = 403;
    auto& model = makeModel();
    ASSERT_TRUE (settles (&model));
    EXPECT_EQ (service.linkRequests, 1);

    model.getSession().startDownload (model.getDestinationFolder());
    ASSERT_TRUE (pumpUntil ([&] { return model.getSession().getDownloadPhase() == InstallerSession::DownloadPhase::ended; }));

    EXPECT_EQ (model.getSession().getOutcome().kind, DownloadOutcome::Kind::succeeded);
    EXPECT_EQ (model.getSession().getOutcome().installerFile.getSize(), (juce::int64) service.installerBytes.size());
    EXPECT_EQ (model.getSession().getLastRetry().retry, 0);
    // One link came with the update info, the other was fetched during the download.
    EXPECT_EQ (service.linkRequests, 2);
    EXPECT_EQ (service.installerRequests, 2);
    EXPECT_TRUE (workersEndedAndDelivered());
}

// The session keeps one connection cache for the update info and the download,
// so an installer on the service's own server comes over the same connection.
TEST_F (InstallerModelTest, TheDownloadGoesOverTheConnectionTheUpdateInfoCameOn)
{
    auto& model = makeModel();
    ASSERT_TRUE (settles (&model));

    model.getSession().startDownload (model.getDestinationFolder());
    ASSERT_TRUE (pumpUntil ([&] { return model.getSession().getDownloadPhase() == InstallerSession::DownloadPhase::ended; }));

    EXPECT_EQ (model.getSession().getOutcome().kind, DownloadOutcome::Kind::succeeded);
    // Without this check, two ports that were never recorded would both be 0 and pass as equal.
    EXPECT_NE (service.versionClientPort, 0);
    // A second connection open beside the first would have a client port of its own, so equal
    // ports point to one shared connection.
    EXPECT_EQ (service.installerClientPort, service.versionClientPort);
    EXPECT_TRUE (workersEndedAndDelivered());
}
