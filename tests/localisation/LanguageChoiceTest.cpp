/*
 * Checks how a starting language is picked from the user's locale, stage by stage. Codes are
 * scored against the language list, codes are read from a named locale, and the locale's name is
 * taken from LC_ALL, LC_MESSAGES and LANG. The last test joins the stages: it starts a disabled
 * test in a child process for each environment and compares the item id the child reports. The
 * named locales must be generated on the machine beforehand; one more is compiled into a temporary
 * folder with localedef.
 */
#include "localisation/Languages.h"
#include "localisation/UserLocale.h"
#include "model/InstallerModel.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <optional>
#include <string>

namespace
{
using testing_support::EnvironmentChange;

::testing::AssertionResult localeIsInstalled (const std::string& name)
{
    // newlocale returns null for a name it cannot load, and leaves the process's own locale as it
    // was. The object serves only as a probe and is freed below.
    const auto locale = ::newlocale (LC_ALL_MASK, name.c_str(), static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        return ::testing::AssertionFailure() << "locale " << name
                                             << " is not generated; run scripts/generate-test-locales.sh as root";

    ::freelocale (locale);
    return ::testing::AssertionSuccess();
}

// Japanese as spoken in the United States. No Debian locale pairs Japanese with
// another territory, so the test compiles one into folder (LOCPATH), taking
// everything but the address data from en_US.
::testing::AssertionResult compileJapaneseInTheUnitedStates (const juce::File& folder)
{
    // These are glibc's categories except LC_ADDRESS, which is written by hand below. Each is
    // copied whole from en_US, so the address section is the only place where Japanese enters.
    static const char* const otherCategories[] = { "LC_IDENTIFICATION", "LC_CTYPE", "LC_COLLATE", "LC_MONETARY",
                                                   "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LC_PAPER",
                                                   "LC_NAME", "LC_TELEPHONE", "LC_MEASUREMENT" };
    // The two directives must come before the first category. They replace localedef's default
    // comment and escape characters, # and the backslash.
    juce::String source ("comment_char %\nescape_char /\n");

    for (const auto* category : otherCategories)
        source << category << "\ncopy \"en_US\"\nEND " << category << "\n";

    // The pair under test sits in lang_ab and country_ab2: Japanese as the language, the United
    // States as the territory.
    source << "LC_ADDRESS\n"
              "postal_fmt \"%a%N%f%N%d%N%b%N%h %s %e %r%N%T, %S %z%N%c%N\"\n"
              "country_name \"United States\"\n"
              "country_ab2 \"US\"\ncountry_ab3 \"USA\"\ncountry_num 840\ncountry_car \"USA\"\n"
              "lang_name \"Japanese\"\nlang_ab \"ja\"\nlang_term \"jpn\"\nlang_lib \"jpn\"\n"
              "END LC_ADDRESS\n";

    const auto sourceFile = folder.getChildFile ("ja_US.source");

    // The folder comes first, since both the source and the compiled locale are put in it.
    if (! folder.createDirectory() || ! sourceFile.replaceWithText (source))
        return ::testing::AssertionFailure() << "cannot write the locale source in " << folder.getFullPathName();

    juce::ChildProcess localedef;
    // An output name with a slash makes localedef write a directory there instead of adding to the
    // system's archive. Its last part, ja_US.UTF-8, is the name LC_ALL must carry once LOCPATH
    // points at folder.
    const juce::StringArray command { "localedef", "-i", sourceFile.getFullPathName(), "-f", "UTF-8",
                                      folder.getChildFile ("ja_US.UTF-8").getFullPathName() };

    if (! localedef.start (command))
        return ::testing::AssertionFailure() << "cannot run localedef";

    // Reading until the pipe closes keeps localedef from blocking on a full pipe, and lets it
    // finish before its exit code is asked for.
    const auto output = localedef.readAllProcessOutput();

    if (localedef.getExitCode() != 0)
        return ::testing::AssertionFailure() << "localedef failed: " << output;

    return ::testing::AssertionSuccess();
}

// One pair of codes and the item id of the entry that must win: 1 is English, 2 Japanese, 3
// Simplified Chinese.
struct ScoringCase
{
    const char* language;
    const char* region;
    int expectedItemId;
};

// English is both a match and the fallback: en/gb reaches 1 through its language, fr/fr because
// nothing matches. A language match is enough without the region, so zh/tw gives 3. The swapped
// pair jp/ja gives 1, as a region code does not count as a language.
const ScoringCase scoringCases[] = {
    { "ja", "jp", 2 },
    { "ja", "us", 2 },  // the language alone beats English
    { "ja", "", 2 },
    { "zh", "cn", 3 },
    { "zh", "tw", 3 },
    { "en", "us", 1 },
    { "en", "gb", 1 },
    { "fr", "fr", 1 },
    { "", "", 1 },
    { "Japanese", "Japan", 1 }, // names, as the framework reports them on glibc
    { "JA", "JP", 1 },          // comparison is exact
    { "jp", "ja", 1 },
};
} // namespace

TEST (LanguageChoice, ScoresLanguageThenRegion)
{
    const auto languages = buildLanguageList();

    // chooseLanguage returns an index into the list, not an item id, so the entry is looked up
    // before comparing.
    for (const auto& c : scoringCases)
        EXPECT_EQ (languages[chooseLanguage (languages, c.language, c.region)].itemId, c.expectedItemId)
            << c.language << " / " << c.region;
}

TEST (LanguageChoice, FirstOfTheBestWins)
{
    auto languages = buildLanguageList();
    // Index 2 now carries the same codes as index 1, so both score alike for ja/jp and the earlier
    // one must win.
    languages[2].languageCode = "ja";
    languages[2].countryCode = "jp";

    EXPECT_EQ (chooseLanguage (languages, "ja", "jp"), 1u);

    // Without its region, index 1 matches by language only, while index 2 still matches both codes
    // and overtakes it.
    languages[1].countryCode = "xx";
    EXPECT_EQ (chooseLanguage (languages, "ja", "jp"), 2u);
}

TEST (UserLocale, ReadsIsoCodesOfTheNamedLocale)
{
    // Regions are expected in lower case although the locale names spell them in capitals, because
    // chooseLanguage compares exactly. Locales without a language, and names that do not exist,
    // give two empty codes.
    const struct
    {
        const char* locale;
        const char* language;
        const char* region;
    } cases[] = {
        { "ja_JP.UTF-8", "ja", "jp" },
        { "zh_CN.UTF-8", "zh", "cn" },
        { "en_US.UTF-8", "en", "us" },
        { "C.UTF-8", "", "" },
        { "C", "", "" },
        { "xx_NOWHERE.UTF-8", "", "" },
    };

    for (const auto& c : cases)
    {
        // A locale that is not installed would give the same empty codes as the invented name, so
        // its absence is reported as such first.
        if (std::string (c.locale) != "xx_NOWHERE.UTF-8")
        {
            ASSERT_TRUE (localeIsInstalled (c.locale));
        }

        const auto codes = readLocaleCodes (c.locale);
        EXPECT_EQ (codes.language, c.language) << c.locale;
        EXPECT_EQ (codes.region, c.region) << c.locale;
    }
}

TEST (UserLocale, NamesTheMessagesLocaleOfTheEnvironment)
{
    using testing_support::ScopedEnvironmentVariable;
    using Value = std::optional<std::string>;

    const struct
    {
        // An empty optional means the variable is absent, "" that it is set but empty. Both are
        // passed over in favour of the next variable, and "C" is left when none has a value.
        Value all, messages, lang;
        const char* expected;
    } cases[] = {
        { "ja_JP.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8" },
        { {}, "zh_CN.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8" },
        { "", "", "en_US.UTF-8", "en_US.UTF-8" },
        { {}, {}, "en_US.UTF-8", "en_US.UTF-8" },
        { {}, {}, {}, "C" },
        { "", "", "", "C" },
    };

    for (const auto& c : cases)
    {
        // All three are controlled in each pass, so the environment the tests were started in
        // cannot decide a row.
        const ScopedEnvironmentVariable all ("LC_ALL", c.all);
        const ScopedEnvironmentVariable messages ("LC_MESSAGES", c.messages);
        const ScopedEnvironmentVariable lang ("LANG", c.lang);

        EXPECT_EQ (messagesLocaleName(), c.expected);
    }
}

// Run in a child process started in a given locale: the model chooses its
// language once, when it is made.
TEST (LocaleChild, DISABLED_ReportInitialLanguage)
{
    auto model = std::make_unique<InstallerModel> (loadWizardIcons(), testing_support::testTasks(), ServiceEndpoints());
    ASSERT_NE (model->getCurrentLanguage(), nullptr);

    // Indexed by item id. Ids start at 1, so slot 0 is only a filler.
    const char* nextByItem[] = { "", "Next", "次へ", "下一步" };
    const auto itemId = model->getCurrentLanguage()->itemId;
    // Keeps the index below within the array; on failure the test returns before it reports an id.
    ASSERT_TRUE (itemId >= 1 && itemId <= 3);
    EXPECT_EQ (TRANS ("Next"), juce::String::fromUTF8 (nextByItem[itemId]));

    testing_support::reportToParent (itemId);
}

TEST (InitialLanguage, FollowsTheLocaleOfTheEnvironment)
{
    const testing_support::TemporaryUserFolders folders;
    const auto compiledLocales = folders.temp.getChildFile ("locales").getFullPathName().toStdString();
    ASSERT_TRUE (compileJapaneseInTheUnitedStates (juce::File (compiledLocales)));

    const struct
    {
        const char* name;
        std::vector<EnvironmentChange> environment;
        const char* localeNeeded;
        int expectedItemId;
    } cases[] = {
        { "ja_JP starts in Japanese", { { "LC_ALL", "ja_JP.UTF-8" } }, "ja_JP.UTF-8", 2 },
        { "zh_CN starts in Simplified Chinese", { { "LC_ALL", "zh_CN.UTF-8" } }, "zh_CN.UTF-8", 3 },
        { "en_US starts in English", { { "LC_ALL", "en_US.UTF-8" } }, "en_US.UTF-8", 1 },
        { "C.UTF-8 starts in English", { { "LC_ALL", "C.UTF-8" } }, "C.UTF-8", 1 },
        { "LANG alone", { { "LC_ALL", {} }, { "LC_MESSAGES", {} }, { "LANG", "ja_JP.UTF-8" } }, "ja_JP.UTF-8", 2 },
        { "LC_MESSAGES before LANG",
          { { "LC_ALL", {} }, { "LC_MESSAGES", "zh_CN.UTF-8" }, { "LANG", "ja_JP.UTF-8" } }, "zh_CN.UTF-8", 3 },
        { "no locale at all", { { "LC_ALL", {} }, { "LC_MESSAGES", {} }, { "LANG", {} } }, "C", 1 },
        { "Japanese in the United States starts in Japanese",
          { { "LOCPATH", compiledLocales }, { "LC_ALL", "ja_US.UTF-8" } }, "ja_US.UTF-8", 2 },
    };

    for (const auto& c : cases)
    {
        {
            // LOCPATH, where a case sets it, replaces the system's locales.
            std::optional<std::string> path;

            for (const auto& change : c.environment)
                if (change.name == "LOCPATH")
                    path = change.value;

            // The variable is scoped to this block, so the child gets LOCPATH only through its own
            // list of changes.
            const testing_support::ScopedEnvironmentVariable locales ("LOCPATH", path);
            ASSERT_TRUE (localeIsInstalled (c.localeNeeded)) << c.name;
        }

        auto environment = c.environment;
        // DISPLAY is passed without a value, so the child does not depend on a screen.
        environment.push_back ({ "DISPLAY", {} });

        // The child's answer is childReportBase plus the item id: the ja_US case expects the base
        // plus 2, reached through the language alone.
        EXPECT_EQ (testing_support::runTestInChild ("LocaleChild.DISABLED_ReportInitialLanguage", environment),
                   testing_support::childReportBase + c.expectedItemId)
            << c.name;
    }
}
