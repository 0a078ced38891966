#include "accessibility/AccessibilityBridge.h"
#include "desktop/SessionBus.h"
#include "errors/Errors.h"
#include "platform/GLibLibrary.h"
#include "service/transport/DesktopProxy.h"
#include "service/transport/HttpTransfer.h"
#include "service/computer/NetworkWatch.h"
#include "support/ChildProcess.h"
#include "support/MessageLoop.h"
#include "support/PrivateBus.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// A broken install, met the way the program meets it: the library is not
// there when dlopen looks for it (a preloaded shim of the test's own refuses
// it with the loader's words), while everything else works.

namespace
{
// What run wrote on standard error.
std::string standardErrorOf (const std::function<void()>& run)
{
    char path[] = "/tmp/kestrune-stderr-XXXXXX";
    const int file = ::mkstemp (path);
    const int saved = ::dup (STDERR_FILENO);
    std::fflush (stderr);
    ::dup2 (file, STDERR_FILENO);
    run();
    std::fflush (stderr);
    ::dup2 (saved, STDERR_FILENO);
    ::close (saved);

    std::string text;
    char buffer[512];
    ::lseek (file, 0, SEEK_SET);

    for (ssize_t got; (got = ::read (file, buffer, sizeof buffer)) > 0;)
        text.append (buffer, (std::size_t) got);

    ::close (file);
    ::unlink (path);
    return text;
}

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// The error of one transfer to a loopback address (never reached: the
// transfer fails before it connects).
std::string transferFailure()
{
    AsyncControlBlock control;

    try
    {
        HttpTransfer transfer (control, "http://127.0.0.1:9/");
        transfer.perform ([] (const ResponseHead&) {}, [] (const char*, std::size_t) {});
    }
    catch (const ClientError& error)
    {
        return error.what();
    }

    return "no ClientError";
}
} // namespace

TEST (MissingLibraryChild, DISABLED_WithoutLibcurlATransferFailsNamingTheLibraryAndPackage)
{
    std::string failure;
    const auto said = standardErrorOf ([&] { failure = transferFailure(); });

    EXPECT_EQ (failure.rfind ("libcurl could not be opened: libcurl.so.4: cannot open shared object file", 0), 0u) << failure;
    EXPECT_TRUE (contains (failure, "install the package libcurl4")) << failure;
    EXPECT_TRUE (contains (said, "libcurl could not be opened (libcurl.so.4: cannot open shared object file")) << said;
    EXPECT_TRUE (contains (said, "install the package libcurl4")) << said;

    // Every later transfer fails alike; standard error has been told once.
    std::string again;
    EXPECT_EQ (standardErrorOf ([&] { again = transferFailure(); }), "");
    EXPECT_EQ (again, failure);

    testing_support::reportToParent (testing_support::childPassed);
}

TEST (MissingLibraryChild, DISABLED_WithoutGLibItsFeaturesGoWithout)
{
    using namespace std::chrono_literals;
    // The bus goes before the child reports: a bus daemon left behind would
    // hold the test's output open after the child has gone.
    {
        testing_support::PrivateBus session;
        SKIP_CHILD_UNLESS (session.running());
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);

        const auto said = standardErrorOf ([] { EXPECT_FALSE (glibLibrary().open()); });
        EXPECT_TRUE (contains (said, "GLib could not be opened (libgio-2.0.so.0: cannot open shared object file")) << said;
        EXPECT_TRUE (contains (said, "install the package libglib2.0-0")) << said;

        // The desktop's proxy settings: none, so libcurl would connect directly.
        AsyncControlBlock control;
        EXPECT_EQ (desktopProxyFor (control, "http://example.org/", 5s), std::nullopt);

        // The session bus, there to be had: without GLib, no bus, and nothing sent.
        SessionBus bus (testing_support::testTasks(), session.address);
        bus.post ([] (GDBusConnection*) { ADD_FAILURE() << "a message went out without GLib"; });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return bus.isSettled(); }, 20000));
        EXPECT_FALSE (bus.isOpen());

        // The network watch ends its task at once and the network counts as available.
        NetworkWatch watch (testing_support::testTasks(), [] (NetworkState) {});
        EXPECT_TRUE (testing_support::testTasks().waitUntilNoneRuns (20000));
        EXPECT_TRUE (watch.current().available);

        AccessibilityBridge bridge ("kestrune-downloader");
        bridge.refresh();
        EXPECT_FALSE (bridge.isConnected());

        EXPECT_EQ (standardErrorOf ([] { EXPECT_FALSE (glibLibrary().open()); }), "") << "told once";
    }
    testing_support::reportToParent (testing_support::childPassed);
}

TEST (MissingLibrary, ABrokenInstallSaysWhatToInstallAndGoesOn)
{
    struct Case
    {
        const char* library;
        const char* childTest;
    };

    const Case cases[] = {
        { "libcurl.so.4", "MissingLibraryChild.DISABLED_WithoutLibcurlATransferFailsNamingTheLibraryAndPackage" },
        { "libgio-2.0.so.0", "MissingLibraryChild.DISABLED_WithoutGLibItsFeaturesGoWithout" },
    };

    // The shim comes before a sanitizer's run-time library in the list.
    const auto* sanitizerOptions = std::getenv ("ASAN_OPTIONS");
    const std::string asanOptions = std::string (sanitizerOptions != nullptr ? sanitizerOptions : "") + ":verify_asan_link_order=0";

    for (const auto& c : cases)
    {
        const auto exitCode = testing_support::runTestInChild (c.childTest,
                                                               { { "LD_PRELOAD", KESTRUNE_TEST_UNLOADABLE_LIBRARY },
                                                                 { "KESTRUNE_UNLOADABLE", c.library },
                                                                 { "ASAN_OPTIONS", asanOptions },
                                                                 // The proxy look-up asks the desktop only without these.
                                                                 { "http_proxy", {} }, { "https_proxy", {} }, { "HTTPS_PROXY", {} },
                                                                 { "all_proxy", {} }, { "ALL_PROXY", {} }, { "no_proxy", {} }, { "NO_PROXY", {} } });

        EXPECT_CHILD_REPORTED_PASS (exitCode, c.childTest, "no private session bus here");
    }
}
