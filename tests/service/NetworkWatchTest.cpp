#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/computer/NetworkWatch.h"
#include "service/updates/UpdateInfo.h"
#include "support/MessageLoop.h"
#include "support/Namespaces.h"
#include "support/PrivateBus.h"
#include "support/TestTasks.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <thread>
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
    NetworkWatch watch (testing_support::testTasks(), [&] (NetworkState state) { told.push_back (state); });

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! told.empty(); }));
    EXPECT_FALSE (told.back().available);
    EXPECT_FALSE (watch.current().available);

    // Offline says nothing about loopback: a request to a service there works.
    testing_support::LocalHttpServer local;
    local.server.Get ("/file", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("here", "text/plain"); });
    local.start();
    AsyncControlBlock control;
    EXPECT_EQ (httpGetText (control, local.url ("/file")), "here");

    // A worker waiting for the network goes on when the route comes.
    const auto gate = watch.gate();
    EXPECT_FALSE (gate->isAvailable());
    std::atomic<int> waited { -1 };
    std::thread worker ([&] { waited = gate->waitUntilAvailable (control, std::chrono::seconds (60)) ? 1 : 0; });

    SKIP_CHILD_UNLESS (std::system ("ip route add default dev lo") == 0);
    worker.join();
    EXPECT_EQ (waited, 1);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return watch.current().available; }));
    EXPECT_TRUE (told.back().available);

    SKIP_CHILD_UNLESS (std::system ("ip route del default dev lo") == 0);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! watch.current().available; }));

    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_NE (told[i], told[i - 1]) << "a change is told once";

    testing_support::reportToParent (testing_support::childPassed);
}

TEST (NetworkGate, AWaitEndsWithTheNetworkTheLimitOrACancel)
{
    NetworkGate gate;
    AsyncControlBlock control;
    EXPECT_TRUE (gate.waitUntilAvailable (control, std::chrono::hours (1)));

    gate.set (false);
    EXPECT_FALSE (gate.waitUntilAvailable (control, std::chrono::milliseconds (1)));

    std::thread canceller ([&] { control.requestCancel(); });
    EXPECT_THROW (gate.waitUntilAvailable (control, std::chrono::hours (1)), TaskCancelledError);
    canceller.join();
}

// Once the watch is gone, nothing more is told, whatever the network does.
TEST (NetworkWatch, TellsNothingAfterItIsGone)
{
    int calls = 0;
    {
        NetworkWatch watch (testing_support::testTasks(), [&] (NetworkState) { ++calls; });
    }
    testing_support::pumpFor (200);
    EXPECT_EQ (calls, 0);
}

namespace
{
// NetworkManager as GIO's monitor sees it: the name on the system bus, and
// the manager object's State, Connectivity (both: fully connected) and
// Metered properties; the test changes Metered.
class StandInNetworkManager
{
public:
    explicit StandInNetworkManager (const std::string& busAddress)
        : bus (busAddress, [this] (GDBusConnection* connection)
          {
              static const GDBusInterfaceVTable vtable = { nullptr, &getProperty, nullptr, {} };
              return testing_support::serveObject (connection, interfaceName, objectPath,
                                                   "<node><interface name='org.freedesktop.NetworkManager'>"
                                                   "<property name='State' type='u' access='read'/>"
                                                   "<property name='Connectivity' type='u' access='read'/>"
                                                   "<property name='Metered' type='u' access='read'/>"
                                                   "</interface></node>",
                                                   &vtable, this);
          })
    {
    }

    bool isReady() const { return bus.isReady(); }

    // Marks the connection metered (NM_METERED_YES) or not (NM_METERED_NO), as NetworkManager announces it.
    void setMetered (bool isMetered)
    {
        metered = isMetered ? 1u : 2u;
        bus.invoke ([this] (GDBusConnection* connection)
        {
            GVariantBuilder changedProperties;
            g_variant_builder_init (&changedProperties, G_VARIANT_TYPE ("a{sv}"));
            g_variant_builder_add (&changedProperties, "{sv}", "Metered", g_variant_new_uint32 (metered));
            g_dbus_connection_emit_signal (connection, nullptr, objectPath, "org.freedesktop.DBus.Properties",
                                           "PropertiesChanged",
                                           g_variant_new ("(sa{sv}as)", interfaceName, &changedProperties, nullptr), nullptr);
        });
    }

private:
    static constexpr const char* objectPath = "/org/freedesktop/NetworkManager";
    static constexpr const char* interfaceName = "org.freedesktop.NetworkManager";

    static GVariant* getProperty (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer self)
    {
        auto& manager = *static_cast<StandInNetworkManager*> (self);

        if (g_strcmp0 (name, "State") == 0)
            return g_variant_new_uint32 (70); // NM_STATE_CONNECTED_GLOBAL

        if (g_strcmp0 (name, "Connectivity") == 0)
            return g_variant_new_uint32 (4); // NM_CONNECTIVITY_FULL

        return g_variant_new_uint32 (manager.metered);
    }

    std::atomic<guint32> metered { 1 };
    testing_support::BusThread bus; // last: its thread reads metered
};
} // namespace

// Only NetworkManager knows whether a connection is metered: a stand-in for
// it on a private bus, given to GIO as the system bus.
TEST (NetworkWatch, TellsAMeteredConnection)
{
    testing_support::PrivateBus bus;

    if (! bus.running())
        GTEST_SKIP() << "no private bus here";

    EXPECT_CHILD_REPORTED_PASS (testing_support::runTestInChild ("NetworkWatchChild.DISABLED_Metered",
                                                                 { { "DBUS_SYSTEM_BUS_ADDRESS", bus.address },
                                                                   { "GIO_USE_NETWORK_MONITOR", "networkmanager" } }),
                                "NetworkWatchChild.DISABLED_Metered", "GIO's NetworkManager monitor could not be set up");
}

TEST (NetworkWatchChild, DISABLED_Metered)
{
    StandInNetworkManager networkManager (std::getenv ("DBUS_SYSTEM_BUS_ADDRESS"));
    SKIP_CHILD_UNLESS (networkManager.isReady());

    std::vector<NetworkState> told;
    NetworkWatch watch (testing_support::testTasks(), [&] (NetworkState state) { told.push_back (state); });

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! told.empty(); }));
    SKIP_CHILD_UNLESS (std::string (G_OBJECT_TYPE_NAME (g_network_monitor_get_default())) == "GNetworkMonitorNM");
    EXPECT_EQ (watch.current(), (NetworkState { true, true }));

    networkManager.setMetered (false);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! watch.current().metered; }));
    EXPECT_TRUE (watch.current().available);

    networkManager.setMetered (true);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return watch.current().metered; }));

    testing_support::reportToParent (testing_support::childPassed);
}
