#include "ServiceTestSupport.h"

#include "service/NetworkWatch.h"
#include "service/UpdateInfo.h"
#include "support/MessageLoop.h"
#include "support/Namespaces.h"

#include <cstdlib>
#include <vector>

TEST (NetworkWatch, FollowsTheRouteOut)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("NetworkWatchChild.DISABLED_FollowsTheRouteOut");
}

// In a private network the only way out is a default route the test gives
// and takes away again (over loopback: GIO only looks at whether it exists).
TEST (NetworkWatchChild, DISABLED_FollowsTheRouteOut)
{
    SKIP_CHILD_UNLESS (testing_support::bringLoopbackUp());

    std::vector<NetworkState> told;
    NetworkWatch watch ([&] (NetworkState state) { told.push_back (state); });

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! told.empty(); }));
    EXPECT_FALSE (told.back().available);
    EXPECT_FALSE (watch.current().available);

    // Offline says nothing about loopback: a request to a service there works.
    testing_support::LocalHttpServer local;
    local.server.Get ("/file", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("here", "text/plain"); });
    local.start();
    AsyncControlBlock control;
    EXPECT_EQ (httpGetText (control, local.url ("/file")), "here");

    SKIP_CHILD_UNLESS (std::system ("ip route add default dev lo") == 0);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return watch.current().available; }));
    EXPECT_TRUE (told.back().available);

    SKIP_CHILD_UNLESS (std::system ("ip route del default dev lo") == 0);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! watch.current().available; }));

    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_NE (told[i], told[i - 1]) << "a change is told once";

    testing_support::reportToParent (testing_support::childPassed);
}

// Once the watch is gone, nothing more is told, whatever the network does.
TEST (NetworkWatch, TellsNothingAfterItIsGone)
{
    int calls = 0;
    {
        NetworkWatch watch ([&] (NetworkState) { ++calls; });
    }
    testing_support::pumpFor (200);
    EXPECT_EQ (calls, 0);
}
