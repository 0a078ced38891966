/*
 * Compares the Japanese and Simplified Chinese texts built into the program with a written-out
 * list of their entries, and checks the language list that offers them. A column of expectedRows
 * becomes a list of key and translation pairs, which expectTable holds against the parsed blob and
 * then against JUCE's own reader. Further tests check the blobs' raw bytes, the order and codes of
 * the languages, and that the sentence chosen for a failure cause has a translation. Adding,
 * removing or moving an entry in a built-in text therefore needs the same change in expectedRows.
 */
#include "localisation/Languages.h"
#include "localisation/TranslationTable.h"
#include "model/FailureCause.h"
#include "resources/EmbeddedResources.h"
#include "support/JucePrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
// One row serves both tables, and a translation is looked up by the exact key. Keys that differ by
// a single character are separate rows: the "successfully installed" sentence naming two products
// ends in a full stop in the Chinese table and has none in the Japanese one.
struct ExpectedRow
{
    const char* key;
    const char* japanese;          // nullptr: only the other table has the key
    const char* simplifiedChinese; // nullptr: only the other table has the key
};

// Every entry of both built-in tables, in the order of the texts.
const ExpectedRow expectedRows[] = {
    { "kestrune", nullptr, "Kestrune" },
    { "Kestrune", "KESTRUNE", nullptr },
    { "Back", "戻る", "返回" },
    { "Next", "次へ", "下一步" },
    { "Cancel", "キャンセル", "取消" },
    { "Launch", "起動", "运行" },
    { "Open Folder", "フォルダーを開く", "打开目录" },
    { "Downloading Success", "ダウンロードに成功しました", "下载成功" },
    { "Downloading Failed", "ダウンロードに失敗しました", "下载失败" },
    { "Installation Success", "インストールに成功しました", "安装成功" },
    { "Installation Failed", "インストールに失敗しました", "安装失败" },
    { "Downloading", "ダウンロード中", "下载中" },
    { "Installing", "インストール中", "安装中" },
    { "Language", "言語", "语言" },
    { "Welcome to {ProductName}", "ようこそ {ProductName} へ", "欢迎使用 {ProductName}" },
    { "This will download and install {ProductName} to your computer", "{ProductName}のダウンロードとインストールを行います", "本程序会将 {ProductName} 下载到你的电脑中" },
    { "Please select a location to save downloaded files", "ファイルのダウンロード先を選択してください", "请选择一个文件下载路径" },
    { "Please install {ProductName} in the new window", "新しく開くウィンドウで{ProductName}のインストールを続けてください", "请在新窗口安装 {ProductName}" },
    { "Installing {AnyProduct}", "{AnyProduct}をインストール中", "正在安装 {AnyProduct}" },
    { "Browse", "参照", "浏览" },
    { "Choose save location", "保存場所を選択", "请选择保存路径" },
    { "A folder will be created if it does not exist", "フォルダーが存在しない場合、自動的に作成します", "如果文件夹不存在将会被创建" },
    { "Downloading {AnyProductName} installer to your computer...", "{AnyProductName}のインストーラーをダウンロードしています...", "正在将下载 {AnyProductName} 下载到你的电脑..." },
    { "{ProductName} installer has been downloaded to: {Path}", "{ProductName}のインストーラーは次のパスにダウンロードされました: {Path}", "{ProductName} 已经被下载到: {Path}" },
    { "{ProductName} and {AnyProductName} is successfully installed to your computer.", nullptr, "{ProductName} 和 {AnyProductName} 已被成功安装." },
    { "{ProductName} and {AnyProductName} is successfully installed to your computer", "{ProductName}と{AnyProductName}は正常にインストールされました", nullptr },
    { "{ProductName} is successfully installed to your computer.", "{ProductName}は正常にインストールされました。", "{ProductName} 已被成功安装." },
    { "{ProductName} installer is successfully downloaded to your computer.", "{ProductName}のインストーラーがダウンロードされました。", "{ProductName} 已被成功下载." },
    { "Error", "エラー", "错误" },
    { "Cannot write file to: {Path}", "次のパスにファイルを書き込めません: {Path}", "无法写入文件: {Path}" },
    { "Cannot connect to download server", "ダウンロードサーバーに接続できません", "无法连接到服务器" },
    { "Other error", "その他のエラー", "其他错误" },
    { "Error details: {ErrorMessage}", "エラーの詳細: {ErrorMessage}", "错误详情: {ErrorMessage}" },
    { "This folder seems not to be writable", "フォルダーに書き込みが行えません", "这个文件夹似乎不可写入" },
    { "But it was failed to install {AnyProductName} automatically", "{AnyProductName}の自動インストールに失敗しました", "但是无法自动安装 {AnyProductName}" },
    { "Failed to download {ProductName}", "{ProductName}のダウンロードに失敗しました", "下载 {ProductName} 失败" },
    { "The download was cancelled.", "ダウンロードはキャンセルされました。", "下载已取消。" },
    { "Please check the path and permissions.", "パスと権限を確認してください。", "请检查文件路径和权限设置." },
    { "Please check your Internet connection and try again.", "インターネットの接続を確認し、再度お試しください。", "请再次检查网络连接." },
    { "Please choose another folder.", "別のフォルダーを選んでください。", "请选择另一个文件夹." },
    { "Please report this incident to customer support.", "カスタマーサポートにご連絡ください。", "请将这个故障汇报给客户支持." },
    { "Please run the installer manually.", "ご自身でインストーラーを起動してください。", "请手动运行安装程序." },
    { "Please install the {AnyProductName} by using the newly installed {ProductName} manually.", "新しくインストールされた{ProductName}を起動し、ご自身で{AnyProductName}のインストールを実行してください。", "请利用刚刚安装的 {ProductName} 手动安装 {AnyProductName}." },
    { "Press Open Folder to open the installer file location.", "「フォルダーを開く」をクリックし、インストーラーファイルの場所を開いてください。", "点击“打开目录”打开包含安装程序的文件夹。" },
    { "Press Launch to open the newly installed {ProductName}.", nullptr, "点击“安装”执行安装程序。" },
    { "Press Run to open the newly installed {ProductName}.", "「起動」をクリックし、新しくインストールされた{ProductName}を起動してください。", nullptr },
    { "Try Again", "再試行", "重试" },
    { "{Count} s left", "残り {Count} 秒", "剩余 {Count} 秒" },
    { "{Count} min left", "残り {Count} 分", "剩余 {Count} 分钟" },
    { "{Count} h left", "残り {Count} 時間", "剩余 {Count} 小时" },
    { "trying again in {Count} s", "{Count} 秒後に再試行します", "{Count} 秒后重试" },
    { "trying again in {Count} s (retry {Retry} of {Limit})", "{Count} 秒後に再試行します（{Limit} 回中 {Retry} 回目）",
      "{Count} 秒后重试（第 {Retry} 次，共 {Limit} 次）" },
    { "The installer could not be marked executable: please mark it executable before you run it.",
      "インストーラーに実行権限を付けられませんでした。実行する前に実行権限を付けてください。",
      "无法将安装程序设为可执行。运行前请先将其设为可执行。" },
    // The desktop notification at the end of a download.
    { "Kestrune installer downloaded", "Kestrune のインストーラーをダウンロードしました", "Kestrune 安装程序已下载" },
    { "{FileName} is ready in {Path}.", "{FileName} は {Path} にあります。", "{FileName} 已保存在 {Path}。" },
    { "Kestrune installer download failed", "Kestrune のインストーラーのダウンロードに失敗しました", "Kestrune 安装程序下载失败" },
    { "Open the downloader's window to see what went wrong.", "ダウンローダーのウィンドウを開いて、原因を確認してください。", "请打开下载器窗口查看失败原因。" },
    // What each cause of a failure says, above the error's details.
    { "The download server does not have the installer right now. Please try again later.",
      "ダウンロードサーバーにインストーラーが見つかりません。しばらくしてから再度お試しください。",
      "下载服务器上暂时没有安装程序。请稍后再试。" },
    { "The download server is busy. Please try again in {Count} s.",
      "ダウンロードサーバーが混み合っています。{Count} 秒後に再度お試しください。",
      "下载服务器繁忙。请在 {Count} 秒后重试。" },
    { "The download server is busy or refused the request. Please try again later.",
      "ダウンロードサーバーが混み合っているか、要求を拒否しました。しばらくしてから再度お試しください。",
      "下载服务器繁忙或拒绝了请求。请稍后再试。" },
    { "This computer is offline. The program will try again by itself as soon as the network is back.",
      "このコンピューターはオフラインです。ネットワークにつながると自動的に再試行します。",
      "这台电脑当前离线。网络恢复后程序会自动重试。" },
    { "A secure connection to the download server could not be made. Please check your computer's date and time, or ask your network administrator.",
      "ダウンロードサーバーと安全に接続できませんでした。コンピューターの日付と時刻を確認するか、ネットワーク管理者にお問い合わせください。",
      "无法与下载服务器建立安全连接。请检查电脑的日期和时间，或咨询网络管理员。" },
    { "The proxy server could not be used. Please check the proxy settings, or ask your network administrator.",
      "プロキシサーバーを利用できませんでした。プロキシの設定を確認するか、ネットワーク管理者にお問い合わせください。",
      "无法使用代理服务器。请检查代理设置，或咨询网络管理员。" },
    { "There is not enough free space for the installer. Please free some space or choose another folder.",
      "インストーラーを保存する空き容量が足りません。空き容量を増やすか、別のフォルダーを選んでください。",
      "没有足够的空间保存安装程序。请释放一些空间或选择另一个文件夹。" },
    { "There is not enough free space in {Path}. Please free some space or choose another folder.",
      "{Path} の空き容量が足りません。空き容量を増やすか、別のフォルダーを選んでください。",
      "{Path} 的可用空间不足。请释放一些空间或选择另一个文件夹。" },
    { "The installer cannot be saved in this folder. Please choose another folder.",
      "このフォルダーにはインストーラーを保存できません。別のフォルダーを選んでください。",
      "无法将安装程序保存到这个文件夹。请选择另一个文件夹。" },
    { "The installer cannot be saved in {Path}. Please choose another folder.",
      "{Path} にはインストーラーを保存できません。別のフォルダーを選んでください。",
      "无法将安装程序保存到 {Path}。请选择另一个文件夹。" },
    { "The download ended before the installer was complete. Please try again.",
      "インストーラーのダウンロードが途中で終わりました。再度お試しください。",
      "安装程序未下载完整。请重试。" },
    { "The download server sent a file of another size than announced. Please try again later.",
      "ダウンロードサーバーから告知されたサイズと異なるファイルが送られてきました。しばらくしてから再度お試しください。",
      "下载服务器发送的文件大小与公布的大小不符。请稍后再试。" },
    { "The download server sent an answer this program cannot use. Please try again later.",
      "ダウンロードサーバーから利用できない応答が返されました。しばらくしてから再度お試しください。",
      "下载服务器返回了本程序无法使用的应答。请稍后再试。" },
    { "The installer arrived damaged. Please try again later.",
      "インストーラーが破損した状態で届きました。しばらくしてから再度お試しください。",
      "安装程序下载后已损坏。请稍后再试。" },
    { "The installer is verified: it matches the download server's {Digest} digest.",
      "インストーラーは検証済みです。ダウンロードサーバーの{Digest}ダイジェストと一致しています。",
      "安装程序已通过验证：与下载服务器的 {Digest} 摘要一致。" },
    { "The installer was checked against the download server's {Digest} checksum.",
      "インストーラーをダウンロードサーバーの{Digest}チェックサムで確認しました。",
      "已使用下载服务器的 {Digest} 校验和检查安装程序。" },
    // Beside the installer's size when the connection is metered.
    { "This connection is metered: the installer is {Size}.",
      "従量制の接続です。インストーラーのサイズは {Size} です。",
      "当前为按流量计费的网络连接。安装程序大小为 {Size}。" },
    { "This connection is metered.",
      "従量制の接続です。",
      "当前为按流量计费的网络连接。" },
    // A second copy downloading the same installer; a library that cannot be opened.
    { "Another download of this installer into this folder is still running. Please wait for it to end, or choose another folder.",
      "このフォルダーへの同じインストーラーのダウンロードがまだ実行中です。終わるまでお待ちいただくか、別のフォルダーを選んでください。",
      "另一个下载仍在向此文件夹下载同一安装程序。请等待其结束，或选择另一个文件夹。" },
    { "A library this program needs is not installed. Please install the package {Package} and try again.",
      "このプログラムに必要なライブラリがインストールされていません。パッケージ {Package} をインストールしてから、もう一度お試しください。",
      "本程序所需的库未安装。请安装软件包 {Package} 后重试。" },
    // The Downloading page while a cancelled download stops, and while a fresh link is asked for.
    { "Stopping the download...", "ダウンロードを停止しています...", "正在停止下载..." },
    { "The download link has expired. Asking for a new one...",
      "ダウンロードリンクの有効期限が切れました。新しいリンクを問い合わせています...",
      "下载链接已过期。正在请求新的链接..." },
    // The Downloading page while the computer sleeps.
    { "The download is paused while the computer sleeps.",
      "コンピューターがスリープしている間、ダウンロードは一時停止しています。", "计算机休眠期间，下载已暂停。" },
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// Takes a pointer to member so that one function can read either language column; the caller
// passes &ExpectedRow::japanese or &ExpectedRow::simplifiedChinese. Row order is kept, because
// expectTable compares by position.
Entries expectedEntries (const char* ExpectedRow::*column)
{
    Entries entries;

    // A nullptr cell must be skipped before a std::string is built from it. The first row has no
    // Japanese text, so the Japanese list starts with "Kestrune" while the Chinese one starts with
    // "kestrune".
    for (const auto& row : expectedRows)
        if (row.*column != nullptr)
            entries.emplace_back (row.key, row.*column);

    return entries;
}

// Decodes a blob as UTF-8. The length passed is a number of bytes, not of characters, which
// matters here because a Japanese or Chinese character takes several bytes.
juce::String textOf (const embedded::Blob& blob)
{
    return juce::String::fromUTF8 (blob.data, static_cast<int> (blob.size));
}

// Runs the whole comparison for one table: header first, then entries by position, then lookups. A
// failed ASSERT in here leaves only this helper, not the calling test, so anything added after a
// call to it would still run.
void expectTable (const embedded::Blob& blob, const char* languageName, const Entries& expected)
{
    const auto table = parseTranslationTable (textOf (blob));

    // The name is compared through fromUTF8 since it is not ASCII, and a juce::String built
    // straight from a char pointer expects ASCII.
    EXPECT_EQ (table.languageName, juce::String::fromUTF8 (languageName));
    // The texts name no countries, yet the language list test below expects "jp" and "cn" for the
    // translated languages, so those codes cannot come from this field.
    EXPECT_TRUE (table.countryCodes.isEmpty());

    Entries actual;

    // Both sides are brought to UTF-8 std::string, so the comparison below is byte for byte: a
    // changed full stop, space or letter case counts as a difference.
    for (const auto& [key, value] : table.entries)
        actual.emplace_back (key.toStdString(), value.toStdString());

    // Has to stop the helper on a mismatch, because the loop below indexes actual by the positions
    // of expected and would read past its end if the table were shorter.
    ASSERT_EQ (actual.size(), expected.size());

    // Comparing by index makes the order part of the check. An entry that moved fails at its old
    // and new positions even though a lookup would still find it. The number printed counts from 0
    // within this language's list, so it can differ from the row's place in expectedRows.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << "entry " << i;

    // The framework's own reader agrees on the built-in texts.
    const juce::LocalisedStrings framework (textOf (blob), false);
    // The two objects take different routes from the same blob: the framework parses the raw text
    // itself with case-sensitive keys, while this one is built from the table parsed above. A
    // difference in handling quotes or escapes would show up between them.
    const auto ours = toLocalisedStrings (table);

    for (const auto& [key, value] : expected)
    {
        const auto k = juce::String::fromUTF8 (key.c_str());
        // The empty second argument is what translate returns for an unknown key. Without it a
        // missing key would come back as its own text, which could pass for a translation.
        EXPECT_EQ (framework.translate (k, {}), ours.translate (k, {})) << key;
    }
}
} // namespace

// "Exactly" rests on two checks together: the equal count rules out extra entries, and the
// comparison by position rules out missing or altered ones.
TEST (BuiltInTables, JapaneseHoldsExactlyItsEntries)
{
    expectTable (embedded::japaneseTable(), "日本語", expectedEntries (&ExpectedRow::japanese));
}

// Each table has three keys the other lacks, so their entry counts are equal although their keys
// are not the same. The count alone would not reveal that the wrong column had been passed here.
TEST (BuiltInTables, SimplifiedChineseHoldsExactlyItsEntries)
{
    expectTable (embedded::simplifiedChineseTable(), "简体中文", expectedEntries (&ExpectedRow::simplifiedChinese));
}

TEST (BuiltInTables, TextsAreTerminatedAndOfTheirByteLength)
{
    for (const auto& blob : { embedded::japaneseTable(), embedded::simplifiedChineseTable() })
    {
        // Must end the test on null, since the next two checks read through the pointer.
        ASSERT_NE (blob.data, nullptr);
        // The size leaves out the terminator, so the byte at index size has to exist and be zero.
        // Code that treats the data as a C string relies on this.
        EXPECT_EQ (blob.data[blob.size], '\0');
        // Fails if the size cuts a multi-byte character in half or if the text was stored in
        // another encoding.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (blob.data, static_cast<int> (blob.size)));
    }
}

TEST (LanguageList, HoldsEnglishThenTheTablesInOrder)
{
    const auto languages = buildLanguageList();

    // The loop below runs over languages but also indexes expected, which has three rows, and the
    // last lines use entries 1 and 2 directly. Any other count has to stop the test here.
    ASSERT_EQ (languages.size(), 3u);

    const struct
    {
        const char* displayName;
        const char* languageCode;
        const char* countryCode;
        bool translated;
        // Ids follow the list order starting at 1, so the entry at index i has the id i + 1.
        // Inserting a language before another shifts the ids after it.
        int itemId;
    } expected[] = {
        { "English", "en", "us", false, 1 },
        { "日本語", "ja", "jp", true, 2 },
        { "简体中文", "zh", "cn", true, 3 },
    };

    for (std::size_t i = 0; i < languages.size(); ++i)
    {
        EXPECT_EQ (languages[i].displayName, expected[i].displayName);
        EXPECT_EQ (languages[i].languageCode, expected[i].languageCode);
        EXPECT_EQ (languages[i].countryCode, expected[i].countryCode);
        // English has no table because the keys are themselves English texts.
        EXPECT_EQ (languages[i].translations.has_value(), expected[i].translated);
        EXPECT_EQ (languages[i].itemId, expected[i].itemId);
    }

    // One lookup per table shows that the translations belong to the language they are listed
    // under; the flags checked above would not notice two tables swapped.
    EXPECT_EQ (toLocalisedStrings (*languages[1].translations).translate ("Next"), juce::String::fromUTF8 ("次へ"));
    EXPECT_EQ (toLocalisedStrings (*languages[2].translations).translate ("Next"), juce::String::fromUTF8 ("下一步"));
}

// Every sentence a failure's cause can get is in both tables, and keeps the
// placeholders its English text has.
TEST (BuiltInTables, EveryFailureCauseIsTranslated)
{
    using K = FailureKind;
    // Kinds whose sentence can depend on a detail appear with and without it: serverBusy with a
    // wait of 30 seconds, diskFull and folderNotWritable with the folder "/d". libraryMissing
    // carries a package name as its fourth value. A new FailureKind is checked only once it has a
    // row here.
    const FailureCause causes[] = {
        { K::notFound, {}, {} }, { K::serverBusy, {}, {} }, { K::serverBusy, {}, std::chrono::seconds (30) },
        { K::cannotReach, {}, {} }, { K::offline, {}, {} }, { K::secureConnection, {}, {} }, { K::proxy, {}, {} },
        { K::diskFull, {}, {} }, { K::diskFull, "/d", {} }, { K::folderNotWritable, {}, {} },
        { K::folderNotWritable, "/d", {} }, { K::fileProblem, {}, {} }, { K::cutShort, {}, {} },
        { K::sizeMismatch, {}, {} }, { K::unusableAnswer, {}, {} }, { K::damagedFile, {}, {} }, { K::cancelled, {}, {} }, { K::other, {}, {} },
        { K::anotherDownload, {}, {} }, { K::libraryMissing, {}, {}, "libcurl4" },
    };

    for (const auto& blob : { embedded::japaneseTable(), embedded::simplifiedChineseTable() })
    {
        const auto table = parseTranslationTable (textOf (blob));

        for (const auto& cause : causes)
        {
            // The key is the English sentence with its placeholders still unfilled, so neither
            // "/d" nor 30 is expected in it.
            const auto key = juce::String (failureSentenceKey (cause));
            const auto entry = std::find_if (table.entries.begin(), table.entries.end(),
                                             [&] (const auto& e) { return e.first == key; });

            // The entry is dereferenced just below, so a missing one has to end the test. The
            // message names the table and the key, as later causes and the other table then go
            // unchecked.
            ASSERT_NE (entry, table.entries.end()) << table.languageName << ": " << key;

            // Checks both directions: a translation may neither drop a placeholder of its key nor
            // add one the key lacks. For "There is not enough free space in {Path}..." the
            // translation must contain {Path} and neither {Count} nor {Package}. Only presence is
            // compared, so the word order may differ. A sentence with a new kind of placeholder
            // needs that placeholder added to this list.
            for (const auto* placeholder : { "{Path}", "{Count}", "{Package}" })
                EXPECT_EQ (entry->second.contains (placeholder), key.contains (placeholder)) << key;
        }
    }
}
