/*
 * Pins how a download link becomes a file name and a path in the download folder. The name is the
 * link's last path segment, percent-decoded, and a separate check decides whether that decoded
 * name is acceptable. The path is the folder itself when the segment is empty or decodes to
 * something with a slash or NUL. The tests only compare strings and paths, so none of the files
 * named has to exist.
 */
#include "service/download/InstallerFileName.h"

#include <gtest/gtest.h>

namespace
{
TEST (InstallerTargetFile, TakesTheLastSegmentWithoutQueryOrFragment)
{
    const juce::File folder ("/home/user/Downloads");
    // Query and fragment have to go before the last slash is sought: in kestrune.run?token=a/b&x=1
    // a search of the whole link would give b&x=1. JUCE takes a leading ~ for an absolute path, so
    // ~root must not be joined as an ordinary child.
    const std::pair<std::string, std::string> cases[] = {
        { "http://host/a/b/kestrune-1.2.3.run", "/home/user/Downloads/kestrune-1.2.3.run" },
        { "http://host/a/kestrune.run?token=a/b&x=1", "/home/user/Downloads/kestrune.run" },
        { "http://host/a/kestrune.run#part/2", "/home/user/Downloads/kestrune.run" },
        { "http://host/a/kestrune.run#frag?x=/y", "/home/user/Downloads/kestrune.run" },
        { "kestrune.run", "/home/user/Downloads/kestrune.run" },
        { "http://host/files/", "/home/user/Downloads" },
        { "http://host/files/~root", "/home/user/Downloads/~root" },
    };

    for (const auto& [link, path] : cases)
        EXPECT_EQ (installerTargetFile (folder, link).getFullPathName().toStdString(), path) << link;
}

TEST (InstallerTargetFile, JoinsToTheRootFolder)
{
    // The root's path already ends in a slash, so the join must not add another.
    EXPECT_EQ (installerTargetFile (juce::File ("/"), "http://host/x.run").getFullPathName(), "/x.run");
}

TEST (InstallerFileName, IsPercentDecodedAsUtf8)
{
    // Decoding runs once, and an escape without two hex digits (%zz, %4. or a final %) stays as
    // written. The NUL case states its length, 8, because a plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        { "http://host/a/kestrune%20editor.run#part", "kestrune editor.run" },
        { "http://host/%E3%82%AD%E3%82%B9.run", "\xE3\x82\xAD\xE3\x82\xB9.run" },
        { "http://host/a%2fb.run", "a/b.run" },
        { "http://host/100%25.run", "100%.run" },
        { "http://host/bad%zz%4.run%", "bad%zz%4.run%" },
        { "http://host/nul%00.run", std::string ("nul\0.run", 8) },
    };

    for (const auto& [link, name] : cases)
        EXPECT_EQ (installerFileName (link), name) << link;

    EXPECT_EQ (installerTargetFile (juce::File ("/tmp"), "http://host/kestrune%20editor.run").getFullPathName(),
               "/tmp/kestrune editor.run");
}

TEST (InstallerFileName, SafeNamesAreKept)
{
    for (const auto* name : { "kestrune.run", "kestrune editor-1.2.3.run", "~root", "a..b",
                              "\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88.run", "\xF0\x9F\x8E\xB5.run" })
        EXPECT_TRUE (isSafeInstallerFileName (name)) << name;
}

TEST (InstallerFileName, HostileNamesAreRefused)
{
    // With the right-to-left override, a name that ends in .exe is displayed as kestruneexe.run.
    // The bytes C0 AF would become a slash in a lax decoder.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "hidden", ".bashrc" },
        { "dot", "." },
        { "dot dot", ".." },
        { "slash", "a/b.run" },
        { "NUL", std::string ("a\0b", 3) },
        { "newline", "a\nb.run" },
        { "escape", "a\x1b[31mb.run" },
        { "DEL", "a\x7f.run" },
        { "C1 control", "a\xC2\x9B.run" },
        { "right-to-left override", "kestrune\xE2\x80\xAEnur.exe" },
        { "zero-width space", "kestrune\xE2\x80\x8B.run" },
        { "left-to-right mark", "\xE2\x80\x8Ekestrune.run" },
        { "first isolate", "a\xE2\x81\xA8.run" },
        { "pop directional isolate", "a\xE2\x81\xA9.run" },
        { "byte order mark", "\xEF\xBB\xBFkestrune.run" },
        { "soft hyphen", "kes\xC2\xADtrune.run" },
        { "line separator", "a\xE2\x80\xA8.run" },
        { "tag character", "a\xF3\xA0\x80\x81.run" },
        { "invalid UTF-8", "a\xFF.run" },
        { "truncated UTF-8", "a\xE3\x82" },
        { "overlong slash", "a\xC0\xAF.run" },
        { "UTF-16 surrogate", "a\xED\xA0\x80.run" },
    };

    for (const auto& [what, name] : cases)
        EXPECT_FALSE (isSafeInstallerFileName (name)) << what;
}

TEST (InstallerFileName, DecodedHostileNamesAreRefused)
{
    // The check needs the decoded name: before decoding, ..%2F..%2F.bashrc holds no slash at all.
    for (const auto* link : { "http://host/..%2F..%2F.bashrc", "http://host/%2E%2E", "http://host/a%2Fb.run",
                              "http://host/a%00.run", "http://host/kestrune%E2%80%AEnur.exe", "http://host/a%FF.run",
                              "http://host/%2Ehidden" })
        EXPECT_FALSE (isSafeInstallerFileName (installerFileName (link))) << link;
}

// Found by fuzzing: enough decoded "../" led the joined path above the root.
TEST (InstallerTargetFile, ADecodedSlashOrNulDesignatesTheFolderItself)
{
    const juce::File folder ("/tmp/d");

    // Such a name is not shortened to its last part: a%2fb gives the folder, not a file b.
    for (const auto* link : { "http://host/..%2F..%2F..%2F..%2F..%2Fetc", "http://host/a%2F..%2F..%2Fb",
                              "http://host/a%2fb", "http://host/a%00b" })
        EXPECT_EQ (installerTargetFile (folder, link), folder) << link;
}

TEST (InstallerTargetFile, InvalidUtf8StillGivesAPathInsideTheFolder)
{
    // Only the parent is compared; how the stray byte appears in the name is left open.
    const auto target = installerTargetFile (juce::File ("/tmp/d"), "http://host/a%FF.run");
    EXPECT_EQ (target.getParentDirectory().getFullPathName(), "/tmp/d");
}
} // namespace
