#include "service/InstallerFileName.h"

#include <gtest/gtest.h>

namespace
{
TEST (InstallerTargetFile, TakesTheLastSegmentWithoutQuery)
{
    const juce::File folder ("/home/user/Downloads");
    const std::pair<std::string, std::string> cases[] = {
        { "http://host/a/b/kestrune-1.2.3.run", "/home/user/Downloads/kestrune-1.2.3.run" },
        { "http://host/a/kestrune.run?token=a/b&x=1", "/home/user/Downloads/kestrune.run" },
        { "http://host/a/kestrune%20editor.run#part", "/home/user/Downloads/kestrune%20editor.run#part" },
        { "kestrune.run", "/home/user/Downloads/kestrune.run" },
        { "http://host/files/", "/home/user/Downloads" },
        { "http://host/files/~root", "/home/user/Downloads/~root" },
    };

    for (const auto& [link, path] : cases)
        EXPECT_EQ (installerTargetFile (folder, link).getFullPathName().toStdString(), path) << link;
}

TEST (InstallerTargetFile, JoinsToTheRootFolder)
{
    EXPECT_EQ (installerTargetFile (juce::File ("/"), "http://host/x.run").getFullPathName(), "/x.run");
}
} // namespace
