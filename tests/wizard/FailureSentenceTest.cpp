/*
 * Checks the sentences shown for failures and metered connections in English, Japanese and
 * Simplified Chinese. Each test switches JUCE's global translations, asks for the sentence, and
 * compares it with the full expected text, values filled in.
 */
#include "localisation/TranslationTable.h"
#include "resources/EmbeddedResources.h"
#include "support/JucePrinters.h"
#include "wizard/PageText.h"

#include <gtest/gtest.h>

namespace
{
// The length is passed along with the bytes, so the table need not end in a zero byte. JUCE takes
// ownership of the new mappings and deletes the ones they replace.
void useTable (const embedded::Blob& blob)
{
    const auto table = parseTranslationTable (juce::String::fromUTF8 (blob.data, static_cast<int> (blob.size)));
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (toLocalisedStrings (table)));
}
} // namespace

// The folder, the wait and the package reach the sentence in every language.
TEST (FailureSentence, FillsTheFolderAndTheWaitInEachLanguage)
{
    // Each cause carries only the value its sentence needs: a folder for the full disk, a wait of
    // 42 seconds for the busy server.
    const FailureCause full { FailureKind::diskFull, "/home/ユーザー/Downloads", {} };
    const FailureCause busy { FailureKind::serverBusy, {}, std::chrono::seconds (42) };

    // Without mappings the English source text is used as it stands.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    EXPECT_EQ (failureSentence (full),
               juce::String::fromUTF8 ("There is not enough free space in /home/ユーザー/Downloads. Please free some space or choose another folder."));
    EXPECT_EQ (failureSentence (busy), juce::String ("The download server is busy. Please try again in 42 s."));

    useTable (embedded::japaneseTable());
    EXPECT_EQ (failureSentence (full),
               juce::String::fromUTF8 ("/home/ユーザー/Downloads の空き容量が足りません。空き容量を増やすか、別のフォルダーを選んでください。"));
    EXPECT_EQ (failureSentence (busy), juce::String::fromUTF8 ("ダウンロードサーバーが混み合っています。42 秒後に再度お試しください。"));

    useTable (embedded::simplifiedChineseTable());
    EXPECT_EQ (failureSentence ({ FailureKind::folderNotWritable, "/opt", {} }),
               juce::String::fromUTF8 ("无法将安装程序保存到 /opt。请选择另一个文件夹。"));
    EXPECT_EQ (failureSentence ({ FailureKind::cannotReach, {}, {} }), juce::String::fromUTF8 ("请再次检查网络连接."));
    EXPECT_EQ (failureSentence ({ FailureKind::libraryMissing, {}, {}, "libcurl4" }),
               juce::String::fromUTF8 ("本程序所需的库未安装。请安装软件包 libcurl4 后重试。"));

    // The mappings belong to the whole process, so they are cleared to keep later tests in
    // English.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (MeteredNote, NamesTheInstallersSizeWhenKnown)
{
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    // 1048576 bytes are one MiB, so this size reads as 48.0 MiB; a size of 0 means unknown and
    // leaves that clause out.
    EXPECT_EQ (meteredNote (48 * 1048576), juce::String ("This connection is metered: the installer is 48.0 MiB."));
    EXPECT_EQ (meteredNote (0), juce::String ("This connection is metered."));

    useTable (embedded::japaneseTable());
    EXPECT_EQ (meteredNote (48 * 1048576), juce::String::fromUTF8 ("従量制の接続です。インストーラーのサイズは 48.0 MiB です。"));

    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
