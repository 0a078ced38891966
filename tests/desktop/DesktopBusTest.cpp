/*
 * Drives the download announcer and the launcher progress over a real private bus and checks the
 * messages that a separate listener receives. A test starts the listener first, creates a
 * SessionBus and its sender in an inner scope, makes its calls, and settles the bus before the
 * scope ends. Only then does it wait for messages, so delivery is checked after the senders are
 * gone. Helpers turn the recorded GVariants into plain structs for comparison. The last test needs
 * no daemon: it uses addresses that cannot be opened.
 */
#include "desktop/DesktopNotifier.h"
#include "desktop/DownloadAnnouncer.h"
#include "desktop/DownloadNotice.h"
#include "desktop/LauncherProgress.h"
#include "desktop/SessionBus.h"
#include "localisation/TranslationTable.h"
#include "resources/EmbeddedResources.h"

#include "BusListener.h"
#include "support/PrivateBus.h"
#include "support/MessageLoop.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

using desktop_testing::BusListener;
using desktop_testing::Heard;
using testing_support::PrivateBus;

namespace
{
std::string stringField (GVariant* value, gsize index)
{
    // The child comes with a new reference, so the text is copied before that reference is given
    // back. The index must name a string argument.
    auto* child = g_variant_get_child_value (value, index);
    std::string text = g_variant_get_string (child, nullptr);
    g_variant_unref (child);
    return text;
}

// The optionals keep a property that was not sent apart from one sent as 0 or false.
struct LauncherUpdate
{
    std::string appUri;
    std::optional<double> progress;
    std::optional<bool> visible;
};

LauncherUpdate launcherUpdateOf (const Heard& heard)
{
    LauncherUpdate update;
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    // "&s" borrows the text from the message, while "@a{sv}" hands over a new reference to the
    // dictionary, which is released below.
    g_variant_get (heard.value, "(&s@a{sv})", &uri, &properties);
    update.appUri = uri;

    double progress = 0;
    // GLib writes a gboolean through this pointer, which is wider than a C++ bool, so the type
    // must stay.
    gboolean visible = FALSE;

    // The lookup fails both when the key is absent and when its value has another type; the
    // optional then stays empty.
    if (g_variant_lookup (properties, "progress", "d", &progress))
        update.progress = progress;

    if (g_variant_lookup (properties, "progress-visible", "b", &visible))
        update.visible = visible != FALSE;

    g_variant_unref (properties);
    return update;
}

struct Notification
{
    std::string appName, icon, summary, body, desktopEntry, category;
    gint32 timeout = 0;
};

// Reads the arguments by their position in Notify's signature: 0 application name, 2 icon, 3
// summary, 4 body, 6 hints, 7 timeout. Positions 1 (the id to replace) and 5 (the actions) are
// passed over.
Notification notificationOf (const Heard& heard)
{
    Notification n;
    n.appName = stringField (heard.value, 0);
    n.icon = stringField (heard.value, 2);
    n.summary = stringField (heard.value, 3);
    n.body = stringField (heard.value, 4);

    auto* hints = g_variant_get_child_value (heard.value, 6);
    const gchar* entry = nullptr;

    // The text points into hints, so it must be copied before hints is released.
    if (g_variant_lookup (hints, "desktop-entry", "&s", &entry))
        n.desktopEntry = entry;

    const gchar* category = nullptr;

    if (g_variant_lookup (hints, "category", "&s", &category))
        n.category = category;

    g_variant_unref (hints);
    auto* timeout = g_variant_get_child_value (heard.value, 7);
    n.timeout = g_variant_get_int32 (timeout);
    g_variant_unref (timeout);
    return n;
}

// Keeps the order of arrival. The copies borrow their GVariant from the listener, so they must not
// be used after it is gone.
std::vector<Heard> only (const std::vector<Heard>& all, const std::string& member)
{
    std::vector<Heard> result;

    for (const auto& h : all)
        if (h.member == member)
            result.push_back (h);

    return result;
}

// Prints what arrived, so a run shows the messages exactly as a listener got them.
void show (const std::vector<Heard>& heard)
{
    for (const auto& h : heard)
        std::printf ("  received %s %s\n", h.member.c_str(), h.arguments.c_str());
}

class DesktopOnPrivateBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting the daemon here and not in a constructor lets a skip prevent the test body from
        // running.
        bus.emplace();

        if (! bus->running())
            GTEST_SKIP() << "dbus-daemon could not be started: no private session bus for this test";
    }

    std::unique_ptr<BusListener> listen (bool asNotificationServer)
    {
        auto listener = std::make_unique<BusListener> (bus->address, asNotificationServer);
        // ASSERT_TRUE needs a function that returns void, so a listener that is not ready is
        // reported here and still returned.
        EXPECT_TRUE (listener->isReady()) << "the test's listener could not join the private bus";
        return listener;
    }

    std::shared_ptr<SessionBus> programBus() const { return std::make_shared<SessionBus> (testing_support::testTasks(), bus->address); }

    // The program's bus opens on a worker and reports back to the message thread.
    static void settle (const SessionBus& programBus)
    {
        // A fatal failure leaves only this function; the calling test goes on after it.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return programBus.isSettled(); }, 20000));
        EXPECT_TRUE (programBus.isOpen());
    }

    // Outlives the listeners and program buses, which are locals of the test body.
    std::optional<PrivateBus> bus;
};

const std::string expectedUri = std::string ("application://") + DownloadAnnouncer::desktopEntryId + ".desktop";
} // namespace

// Waits until the launcher's last message hides the bar; returns all launcher messages.
std::vector<Heard> launcherUntilHidden (BusListener& listener)
{
    // Each round waits up to 100 ms for one message more than are already there, so 200 rounds
    // take about 20 seconds at most. If the hiding message has already come, the wait may run out,
    // but the check below still finds it. Without a hiding message the caller gets whatever
    // arrived, and its own checks must notice.
    std::vector<Heard> updates;

    for (int round = 0; round < 200; ++round)
    {
        updates = only (listener.waitFor (listener.snapshot().size() + 1, 100), "Update");

        if (! updates.empty() && launcherUpdateOf (updates.back()).visible == std::optional<bool> (false))
            break;
    }

    return updates;
}

TEST_F (DesktopOnPrivateBus, LauncherSeesAThrottledRisingProgressThenItsEnd)
{
    auto listener = listen (false);
    // Declared outside the scope because the limit on the number of messages is worked out from it
    // later.
    double elapsedMs = 0;

    {
        const auto sessionBus = programBus();
        DownloadAnnouncer announcer (sessionBus);

        // A download reports far more often than docks need to redraw: a
        // report every millisecond or so, for about 1.5 s.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        constexpr double durationMs = 1500;

        while ((elapsedMs = juce::Time::getMillisecondCounterHiRes() - start) < durationMs)
        {
            announcer.progress (elapsedMs / durationMs);
            testing_support::pumpFor (1);
        }

        // Measured again after the last pump, so that the limit covers the whole time in which
        // reports were made.
        elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
        // The true means that the window is active, so this only ends the launcher's bar.
        announcer.succeeded (juce::File ("/tmp/installer.run"), true);
        settle (*sessionBus);
    }

    const auto updates = launcherUntilHidden (*listener);
    show (updates);
    ASSERT_GE (updates.size(), 2u);
    // With an interval of 100 ms, 1500 ms gives 15 + 2 = 17 messages: one at the start, one for
    // each interval passed, and the end. A slower run raises the limit along with elapsedMs.
    EXPECT_LE (static_cast<double> (updates.size()), elapsedMs / LauncherThrottle::minimumIntervalMs + 2)
        << "no more than one message per 100 ms, plus the end";

    // Lies below 0, so a first message of 0.0 counts as a rise.
    double previous = -1.0;

    // Stops before the last message, which hides the bar and is checked on its own.
    for (std::size_t i = 0; i + 1 < updates.size(); ++i)
    {
        const auto update = launcherUpdateOf (updates[i]);
        EXPECT_EQ (update.appUri, expectedUri);
        ASSERT_TRUE (update.progress.has_value());
        EXPECT_EQ (update.visible, std::optional<bool> (true));
        EXPECT_GT (*update.progress, previous) << "progress must only rise, message " << i;
        // A whole percent such as 0.29 is not exact in binary, so multiplying it by 100 can miss
        // 29 by a tiny amount; the tolerance takes that up.
        EXPECT_NEAR (*update.progress * 100, std::round (*update.progress * 100), 1e-6) << "whole percents only";
        previous = *update.progress;
    }

    // The first report is made as the loop starts, where elapsedMs / durationMs is close to zero.
    EXPECT_EQ (launcherUpdateOf (updates.front()).progress, std::optional<double> (0.0));

    const auto last = launcherUpdateOf (updates.back());
    EXPECT_EQ (last.appUri, expectedUri);
    EXPECT_EQ (last.visible, std::optional<bool> (false));
}

TEST_F (DesktopOnPrivateBus, AnUnknownTotalLeavesTheBarAndHidingEndsIt)
{
    auto listener = listen (false);

    {
        const auto sessionBus = programBus();
        LauncherProgress launcher (sessionBus, "test.entry");
        // Each value waits out the throttle's interval, so all are due.
        const auto afterTheInterval = [] { juce::Thread::sleep (static_cast<int> (LauncherThrottle::minimumIntervalMs) + 50); };
        launcher.hide();             // nothing shown yet: nothing to hide
        launcher.setProgress (-1.0); // unknown before anything: nothing to show
        afterTheInterval();
        launcher.setProgress (0.25);
        afterTheInterval();
        launcher.setProgress (-1.0); // unknown for a moment: the bar stays
        afterTheInterval();
        launcher.setProgress (0.5);
        // Follows 0.5 without a pause, so this passes only if hiding does not wait for the
        // throttle's interval.
        launcher.hide();
        launcher.hide();             // already hidden: nothing more to send
        launcher.setProgress (0.75); // a new download shows at once, without waiting
        // Settling comes after all the calls, so updates made before the test has waited for the
        // bus must still arrive, and in order.
        settle (*sessionBus);
    }

    // One connection's messages arrive in order: once the last one is here,
    // anything held back would have arrived before it.
    const auto all = listener->waitFor (4);
    show (all);
    // Eight calls lead to four messages: the first hide, both unknown values and the repeated hide
    // send nothing.
    ASSERT_EQ (all.size(), 4u);

    const struct
    {
        std::optional<double> progress;
        // The third entry is the hide, which carries a progress of 0 along with the false.
        bool visible;
    } expected[] = { { 0.25, true }, { 0.5, true }, { 0.0, false }, { 0.75, true } };

    for (std::size_t i = 0; i < all.size(); ++i)
    {
        const auto update = launcherUpdateOf (all[i]);
        EXPECT_EQ (update.appUri, "application://test.entry.desktop");
        EXPECT_EQ (update.progress, expected[i].progress) << i;
        EXPECT_EQ (update.visible, std::optional<bool> (expected[i].visible)) << i;
    }
}

TEST_F (DesktopOnPrivateBus, ANotificationTellsOfTheEndOnlyWhileTheWindowIsInactive)
{
    auto listener = listen (true);
    const juce::File installer ("/home/user/Downloads & <more>/kestrune-editor-installer.run");

    {
        const auto sessionBus = programBus();
        DownloadAnnouncer announcer (sessionBus);
        announcer.succeeded (installer, true);  // the user is looking: no notice
        announcer.cancelled();                  // the user did it: no notice
        announcer.succeeded (installer, false);
        announcer.failed (true);
        announcer.failed (false);
        settle (*sessionBus);
        // The announcer and the bus go at once, as at quitting: what was sent must still arrive.
    }

    // waitFor counts launcher updates too, but no progress was reported here, so the two notices
    // are what it waits for.
    const auto all = listener->waitFor (2);
    show (all);
    const auto notices = only (all, "Notify");
    ASSERT_EQ (notices.size(), 2u);

    const auto success = notificationOf (notices[0]);
    EXPECT_EQ (success.appName, "Kestrune Downloader");
    EXPECT_EQ (success.icon, DownloadAnnouncer::desktopEntryId);
    EXPECT_EQ (success.desktopEntry, DownloadAnnouncer::desktopEntryId);
    // In the notification protocol, -1 leaves the time on screen to the server.
    EXPECT_EQ (success.timeout, -1);
    EXPECT_EQ (success.category, "transfer.complete");
    EXPECT_EQ (success.summary, "Kestrune installer downloaded");
    // The body is markup to most servers: the folder's "&" and "<" must be escaped.
    EXPECT_EQ (success.body, "kestrune-editor-installer.run is ready in /home/user/Downloads &amp; &lt;more&gt;.");

    const auto failure = notificationOf (notices[1]);
    EXPECT_EQ (failure.summary, "Kestrune installer download failed");
    EXPECT_EQ (failure.category, "transfer.error");
    EXPECT_EQ (failure.body, "Open the downloader's window to see what went wrong.");
}

TEST_F (DesktopOnPrivateBus, NoticesFollowTheInterfaceLanguage)
{
    auto listener = listen (true);
    const auto table = parseTranslationTable (juce::String::fromUTF8 (embedded::japaneseTable().data,
                                                                      static_cast<int> (embedded::japaneseTable().size)));
    // JUCE takes ownership of the new mappings, so they are not deleted here. They must be in
    // place before the announcer makes its texts.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (toLocalisedStrings (table)));

    {
        const auto sessionBus = programBus();
        DownloadAnnouncer announcer (sessionBus);
        announcer.succeeded (juce::File ("/tmp/k/kestrune-editor-installer.run"), false);
        announcer.failed (false);
        settle (*sessionBus);
    }

    // Puts the untranslated texts back for later tests. It stands before the assertions because a
    // failing ASSERT would leave the test and skip it.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    const auto notices = only (listener->waitFor (2), "Notify");
    show (notices);
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (notificationOf (notices[0]).summary, "Kestrune のインストーラーをダウンロードしました");
    EXPECT_EQ (notificationOf (notices[0]).body, "kestrune-editor-installer.run は /tmp/k にあります。");
    EXPECT_EQ (notificationOf (notices[1]).summary, "Kestrune のインストーラーのダウンロードに失敗しました");
}

TEST_F (DesktopOnPrivateBus, WithoutANotificationServerNothingFails)
{
    auto listener = listen (false);

    {
        const auto sessionBus = programBus();
        DownloadAnnouncer announcer (sessionBus);
        // Shows the bar, so that the failure below has something to hide; these are the two
        // updates expected at the end.
        announcer.progress (0.3);
        announcer.failed (false); // nobody owns the notification name
        settle (*sessionBus);
    }

    // The launcher still works around the missing server.
    const auto updates = launcherUntilHidden (*listener);
    show (updates);
    ASSERT_EQ (updates.size(), 2u);
    EXPECT_EQ (launcherUpdateOf (updates[1]).visible, std::optional<bool> (false));
}

// Uses no fixture, so it also runs on machines where the daemon cannot start and the other tests
// are skipped.
TEST (DesktopWithoutBus, NothingHappensAndNothingFails)
{
    const struct
    {
        const char* address;
        const char* why;
    } cases[] = {
        { "", "no session bus at all" },
        { "unix:path=/nonexistent/kestrune-test-bus", "a bus address nobody listens on" },
        { "not an address", "a malformed address" },
    };

    for (const auto& c : cases)
    {
        // The clock starts before the bus is made, so a constructor that blocks counts against the
        // limit as well.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto bus = std::make_shared<SessionBus> (testing_support::testTasks(), c.address);

        {
            DownloadAnnouncer announcer (bus);
            announcer.progress (0.5);
            announcer.succeeded (juce::File ("/tmp/installer.run"), false);
            announcer.failed (false);
        }

        // A failed opening must settle too; isOpen then tells it from a successful one. The bus is
        // still held here, although the announcer is gone.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return bus->isSettled(); }, 20000)) << c.why;
        EXPECT_FALSE (bus->isOpen()) << c.why;
        // This limit is tighter than the 20 seconds allowed above, so an address that settles only
        // after 8 seconds passes the wait but fails here.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << c.why << ": must not hang";
    }
}
