/*
 * Builds the list of interface languages from the embedded tables and picks the one nearest to the
 * user's language and region. English is put first, and chooseLanguage relies on that order to
 * fall back to it.
 */
#include "localisation/Languages.h"

#include "localisation/TranslationTable.h"
#include "resources/EmbeddedResources.h"

namespace
{
struct BuiltInTable
{
    embedded::Blob text;
    const char* languageCode;
    const char* countryCode;
};

int scoreLanguage (const LanguageEntry& entry, const std::string& userLanguage, const std::string& userRegion)
{
    if (userLanguage != entry.languageCode)
        return 0;

    // A region counts only once the language matches: "zh" with "tw" still scores 1 for the "zh",
    // "cn" entry, while "en" with "jp" scores 0 for Japanese.
    return userRegion != entry.countryCode ? 1 : 2;
}
} // namespace

std::vector<LanguageEntry> buildLanguageList()
{
    const BuiltInTable tables[] = {
        { embedded::japaneseTable(), "ja", "jp" },
        { embedded::simplifiedChineseTable(), "zh", "cn" },
    };

    std::vector<LanguageEntry> languages;
    languages.push_back ({ "English", "en", "us", std::nullopt, 1 });

    // English holds 1, so the tables get 2 and 3 in their order above.
    auto itemId = 2;

    for (const auto& table : tables)
    {
        // Only the table the user chooses is made into juce::LocalisedStrings,
        // and not before it is chosen: the list is built before the first frame.
        auto translations = parseTranslationTable (juce::String::fromUTF8 (table.text.data, static_cast<int> (table.text.size)));
        auto displayName = translations.languageName.toStdString();
        languages.push_back ({ std::move (displayName), table.languageCode, table.countryCode, std::move (translations), itemId++ });
    }

    return languages;
}

std::size_t chooseLanguage (const std::vector<LanguageEntry>& languages,
                            const std::string& userLanguage,
                            const std::string& userRegion)
{
    std::size_t best = 0;
    // Starts below the lowest score, so the first entry is taken even at 0: a user with "fr" gets
    // index 0, English. An empty list also gives 0, so check for one before indexing.
    auto bestScore = -1;

    for (std::size_t i = 0; i < languages.size(); ++i)
    {
        const auto score = scoreLanguage (languages[i], userLanguage, userRegion);

        if (score > bestScore)
        {
            best = i;
            bestScore = score;
        }
    }

    return best;
}
