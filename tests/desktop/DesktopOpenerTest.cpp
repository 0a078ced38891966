#include "desktop/DesktopOpener.h"
#include "support/TestEnvironment.h"

#include "StandInOpener.h"

#include <gtest/gtest.h>

namespace
{
// The opener receives the folder as one argument, whatever its name holds: a
// shell would run the commands hidden in it.
TEST (DesktopOpener, PassesTheFolderAsOneArgumentWithoutAShell)
{
    testing_support::TemporaryUserFolders folders;
    const auto marker = folders.base.getChildFile ("ran");
    desktop_testing::StandInOpener stand (folders.base, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    ASSERT_TRUE (stand.isInstalled());

    const auto hostile = folders.base.getChildFile (juce::String ("a $(touch ") + marker.getFullPathName() + ") `touch "
                                                    + marker.getFullPathName() + "` \"q\" 'r' b");
    ASSERT_TRUE (hostile.createDirectory());

    DesktopOpener opener;
    ASSERT_TRUE (opener.open (hostile));
    ASSERT_TRUE (stand.hasRun());

    EXPECT_EQ (hostile.getFullPathName() + "\n", stand.printed());
    EXPECT_FALSE (marker.exists());
}
} // namespace
