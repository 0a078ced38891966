#include "app/KestruneDownloaderApplication.h"

#include "support/MessageLoop.h"
#include "support/PrivateBus.h"
#include "support/SleepAnnouncer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using testing_support::pumpUntil;

// The application as its process runs it, on a system bus of the test's own
// where logind hands out delay locks: the sleep watch holds one from its
// first frame on, and lets go of it as the last thing its task does. Once
// shutdown() has returned the lock is free, so the task has ended and the
// process's end does not wait for it.
TEST (ApplicationShutdown, TheSleepWatchsTaskEndsWhenTheApplicationShutsDown)
{
    testing_support::PrivateBus systemBus;
    ASSERT_TRUE (systemBus.running());
    testing_support::SleepAnnouncer logind (systemBus.address, true);
    ASSERT_TRUE (pumpUntil ([&] { return logind.isReady(); }));

    testing_support::TemporaryUserFolders folders;
    testing_support::ScopedEnvironmentVariable systemBusAddress ("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address);
    kestrunedownloaderApplication application;
    application.initialise ({});
    ASSERT_TRUE (pumpUntil ([&] { return logind.isLockHeld(); }, 20000)) << "the sleep watch never took logind's delay lock";

    application.shutdown();
    EXPECT_FALSE (logind.isLockHeld());
}
