#include "desktop/DesktopOpener.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace
{
using testing_support::pumpUntil;

// The opener receives the folder as one argument, whatever its name holds: a
// shell would run the commands hidden in it.
TEST (DesktopOpener, PassesTheFolderAsOneArgumentWithoutAShell)
{
    testing_support::TemporaryUserFolders folders;
    const auto bin = folders.base.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = folders.base.getChildFile ("argv");
    const auto marker = folders.base.getChildFile ("ran");

    const auto stand = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (stand.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName()
                                        + ".tmp\"\nmv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n", false, false, "\n"));
    ASSERT_EQ (0, ::chmod (stand.getFullPathName().toRawUTF8(), 0755));

    const auto hostile = folders.base.getChildFile (juce::String ("a $(touch ") + marker.getFullPathName() + ") `touch "
                                                    + marker.getFullPathName() + "` \"q\" 'r' b");
    ASSERT_TRUE (hostile.createDirectory());

    const auto path = std::string (bin.getFullPathName().toRawUTF8()) + ":" + (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    testing_support::ScopedEnvironmentVariable onPath ("PATH", path);

    DesktopOpener opener;
    ASSERT_TRUE (opener.open (hostile));
    ASSERT_TRUE (pumpUntil ([&] { return record.existsAsFile(); }));

    EXPECT_EQ (hostile.getFullPathName() + "\n", record.loadFileAsString());
    EXPECT_FALSE (marker.exists());
}
} // namespace
