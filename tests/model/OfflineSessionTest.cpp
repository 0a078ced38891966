#include "model/FailureCause.h"
#include "model/InstallerModel.h"
#include "service/computer/NetworkWatch.h"
#include "service/updates/ServiceEndpoints.h"
#include "support/MessageLoop.h"
#include "support/ModelEnvironment.h"
#include "support/Namespaces.h"
#include "support/TestTasks.h"
#include "support/UpdateServiceDouble.h"
#include "theme/WizardIcons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testing_support::pumpUntil;
using State = InstallerSession::UpdateInfoState;

namespace
{
// The model wired to a real network watch, as the program wires them.
struct WatchedModel
{
    explicit WatchedModel (const ServiceEndpoints& endpoints) : model (loadWizardIcons(), testing_support::testTasks(), endpoints) {}

    InstallerModel model;
    NetworkWatch watch { testing_support::testTasks(), [this] (NetworkState state) { model.getSession().networkChanged (state); } };
};
} // namespace

TEST (OfflineSession, TheUpdateInfoIsAskedAgainWhenTheRouteComesBack)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("OfflineSessionChild.DISABLED_UpdateInfoAskedAgain");
}

// A private network without a route out: the monitor says offline.
TEST (OfflineSessionChild, DISABLED_UpdateInfoAskedAgain)
{
    SKIP_CHILD_UNLESS (testing_support::bringLoopbackUp());
    // Listening on every address of this private network, so that it answers
    // on 10.1.1.1 too once that address exists.
    testing_support::UpdateServiceDouble service (std::string (1000000, 'k'), "0.0.0.0");
    testing_support::ModelEnvironment environment (service.versionUrl(), service.linkUrl());

    {
        // Offline never holds a request back: a service on loopback answers.
        WatchedModel watched (environment.endpoints);
        ASSERT_TRUE (pumpUntil ([&] { return ! watched.watch.current().available; }));
        ASSERT_TRUE (pumpUntil ([&] { return watched.model.getSession().getUpdateInfoState() == State::ready; }));
        EXPECT_EQ (service.versionRequests, 1);
    }

    // A request that cannot reach its service while offline is explained as
    // offline; nothing more happens until the network comes back.
    const auto behindTheRoute = "http://10.1.1.1:" + std::to_string (service.server.port);
    WatchedModel watched (ServiceEndpoints (behindTheRoute + "/version", behindTheRoute + "/link"));
    auto& session = watched.model.getSession();
    ASSERT_TRUE (pumpUntil ([&] { return session.getUpdateInfoState() == State::failed && ! session.getNetworkState().available; }));
    EXPECT_EQ (session.getUpdateInfoFailure().kind, FailureKind::offline);
    testing_support::pumpFor (300);
    EXPECT_EQ (session.getUpdateInfoState(), State::failed);

    // The route comes back: the session asks again by itself.
    SKIP_CHILD_UNLESS (std::system ("ip addr add 10.1.1.1/32 dev lo && ip route add default dev lo") == 0);
    EXPECT_TRUE (pumpUntil ([&] { return session.getUpdateInfoState() == State::ready; }));
    EXPECT_EQ (service.versionRequests, 2);

    testing_support::reportToParent (testing_support::childPassed);
}

// Without a watch (as in the other tests) the network counts as available and
// a failure keeps its own cause; a change of the network's state alone asks
// again only for a failure the network can cure.
TEST (OfflineSession, OnlyANetworkFailureIsAskedAgain)
{
    testing_support::UpdateServiceDouble service;
    service.failVersionRequests = 1;
    testing_support::ModelEnvironment environment (service.versionUrl(), service.linkUrl());
    InstallerModel model (loadWizardIcons(), testing_support::testTasks(), environment.endpoints);
    auto& session = model.getSession();

    ASSERT_TRUE (pumpUntil ([&] { return session.getUpdateInfoState() == State::failed; }));
    EXPECT_EQ (session.getUpdateInfoFailure().kind, FailureKind::serverBusy);

    session.networkChanged ({ false, false });
    EXPECT_EQ (session.getUpdateInfoFailure().kind, FailureKind::serverBusy);
    session.networkChanged ({ true, false });
    testing_support::pumpFor (300);
    EXPECT_EQ (session.getUpdateInfoState(), State::failed);
    EXPECT_EQ (service.versionRequests, 1);
}
