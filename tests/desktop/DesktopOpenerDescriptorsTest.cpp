#include "desktop/DesktopOpener.h"
#include "support/TestEnvironment.h"

#include "StandInOpener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Descriptors a library opened without close-on-exec (an X connection, a
// wake-up pipe, a file) must not reach the file manager: it would hold
// them, and the program's sockets, open for as long as it runs.
TEST (DesktopOpenerDescriptors, TheChildInheritsOnlyItsStandardStreams)
{
    testing_support::TemporaryUserFolders folders;
    const auto ours = folders.base.getChildFile ("ours");
    ASSERT_TRUE (ours.replaceWithText ("x"));

    // The stand-in opener lists what its shell holds beyond 0, 1 and 2.
    desktop_testing::StandInOpener stand (folders.base, "ls -l /proc/$$/fd/");
    ASSERT_TRUE (stand.isInstalled());

    int pair[2] = { -1, -1 };
    int pipeEnds[2] = { -1, -1 };
    ASSERT_EQ (0, ::socketpair (AF_UNIX, SOCK_STREAM, 0, pair));
    ASSERT_EQ (0, ::pipe (pipeEnds));
    const auto file = ::open (ours.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (file, 0);

    DesktopOpener opener;
    ASSERT_TRUE (opener.open (folders.base));
    ASSERT_TRUE (stand.hasRun());

    const auto listed = stand.printed();
    EXPECT_TRUE (listed.contains (" 0 -> /dev/null")) << listed;
    EXPECT_FALSE (listed.contains ("socket:")) << listed;
    EXPECT_FALSE (listed.contains ("pipe:")) << listed;
    EXPECT_FALSE (listed.contains (ours.getFullPathName())) << listed;

    for (const auto fd : { pair[0], pair[1], pipeEnds[0], pipeEnds[1], file })
        ::close (fd);
}
} // namespace
