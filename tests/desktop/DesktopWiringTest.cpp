/*
 * Drives a whole wizard download and checks what the desktop hears of it over D-Bus. SetUp builds
 * the chain from bus to wiring, a test sets its condition (window active, or a failing server),
 * and runToTheEnd clicks through the wizard until the download is over and the session bus has
 * settled. The listener collects messages on its own thread, so the tests read them through heard,
 * which waits for late arrivals. TearDown takes the chain apart in the opposite order.
 */
#include "app/DesktopWiring.h"
#include "desktop/DownloadAnnouncer.h"
#include "desktop/SessionBus.h"

#include "BusListener.h"
#include "support/PrivateBus.h"
#include "support/TestTasks.h"
#include "wizard/WizardFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using desktop_testing::BusListener;
using testing_support::PrivateBus;

namespace
{
// The real wizard downloading from a local service, connected to the desktop
// as the application connects it, on a private bus with a notification server.
class WiredDesktop : public WizardFixture
{
protected:
    void SetUp() override
    {
        // Must come first: the listener and the session bus need its address, and TearDown, which
        // gtest runs even after a skip, reads it.
        bus.emplace();

        if (! bus->running())
            GTEST_SKIP() << "dbus-daemon could not be started: no private session bus for this test";

        WizardFixture::SetUp();
        // Listening starts before the announcer exists, so its first signal cannot be missed. The
        // true makes the listener play the notification server.
        listener = std::make_unique<BusListener> (bus->address, true);
        ASSERT_TRUE (listener->isReady());
        sessionBus = std::make_shared<SessionBus> (testing_support::testTasks(), bus->address);
        announcer = std::make_unique<DownloadAnnouncer> (sessionBus);
        // The whole wizard, as the application makes it, before the wiring.
        wizard();
        // The lambda reads windowActive at each call, so a test can still set the flag after SetUp
        // has run.
        wiring = std::make_unique<::DesktopWiring> (installerModel().getSession(), *announcer, [this] { return windowActive; });
    }

    void TearDown() override
    {
        if (! bus->running())
            return;

        // The wiring was given references to the session and the announcer, so it goes before
        // both.
        wiring.reset();
        WizardFixture::TearDown();
        announcer.reset();
        sessionBus.reset();
        listener.reset();
    }

    bool runToTheEnd()
    {
        // The Next button is clicked only once the update information is ready.
        if (! testing_support::pumpUntil ([&] { return installerModel().getSession().getUpdateInfoState() == InstallerSession::UpdateInfoState::ready; }))
            return false;

        mainComponent->getWelcome().getNextButton().triggerClick();
        // Page 2 is awaited for a failed download too, as the 503 test relies on it. Then the bus
        // must settle, so posted messages are out.
        return waitForPage (2, 30000)
            && testing_support::pumpUntil ([&] { return sessionBus->isSettled(); }, 20000);
    }

    std::vector<desktop_testing::Heard> heard (const std::string& member, std::size_t atLeast)
    {
        std::vector<desktop_testing::Heard> result;

        // Each round waits up to 100 ms for one message more than there are now, then filters the
        // full list again. A hundred rounds give about ten seconds; after that the result may be
        // shorter than atLeast, so callers check its size.
        for (int round = 0; round < 100 && result.size() < atLeast; ++round)
        {
            result.clear();

            for (const auto& h : listener->waitFor (listener->snapshot().size() + 1, 100))
                if (h.member == member)
                    result.push_back (h);
        }

        return result;
    }

    std::optional<PrivateBus> bus;
    std::unique_ptr<BusListener> listener;
    std::shared_ptr<SessionBus> sessionBus;
    std::unique_ptr<DownloadAnnouncer> announcer;
    std::unique_ptr<::DesktopWiring> wiring;
    bool windowActive = false;
};

bool hides (const desktop_testing::Heard& update)
{
    // Matches the printed GVariant text, where a boolean inside a variant reads <false>.
    return update.arguments.find ("'progress-visible': <false>") != std::string::npos;
}
} // namespace

TEST_F (WiredDesktop, ADownloadInTheBackgroundShowsProgressThenNotifiesWithTheInstaller)
{
    ASSERT_TRUE (runToTheEnd());

    const auto notices = heard ("Notify", 1);
    ASSERT_EQ (notices.size(), 1u);
    std::printf ("  received Notify %s\n", notices[0].arguments.c_str());
    EXPECT_NE (notices[0].arguments.find ("'Kestrune installer downloaded'"), std::string::npos);
    EXPECT_NE (notices[0].arguments.find (installerName), std::string::npos) << "the body names the installer";

    auto updates = heard ("Update", 2);
    // Asking for one more than it has makes each pass wait for a further signal, until the last
    // one hides the progress.
    while (! updates.empty() && ! hides (updates.back()))
        updates = heard ("Update", updates.size() + 1);

    for (const auto& u : updates)
        std::printf ("  received Update %s\n", u.arguments.c_str());

    ASSERT_GE (updates.size(), 2u);
    EXPECT_NE (updates.front().arguments.find ("'progress-visible': <true>"), std::string::npos);
    EXPECT_TRUE (hides (updates.back()));
}

TEST_F (WiredDesktop, ADownloadWatchedInTheWindowEndsWithoutANotice)
{
    windowActive = true;
    ASSERT_TRUE (runToTheEnd());

    auto updates = heard ("Update", 1);
    while (! updates.empty() && ! hides (updates.back()))
        updates = heard ("Update", updates.size() + 1);

    ASSERT_FALSE (updates.empty());
    EXPECT_TRUE (hides (updates.back()));
    // A notice would have gone out before the launcher's end.
    for (const auto& h : listener->snapshot())
        EXPECT_NE (h.member, "Notify") << h.arguments;
}

TEST_F (WiredDesktop, AFailedDownloadInTheBackgroundIsNoticed)
{
    installerStatus = 503;
    ASSERT_TRUE (runToTheEnd());

    const auto notices = heard ("Notify", 1);
    ASSERT_EQ (notices.size(), 1u);
    std::printf ("  received Notify %s\n", notices[0].arguments.c_str());
    EXPECT_NE (notices[0].arguments.find ("'Kestrune installer download failed'"), std::string::npos);
}
