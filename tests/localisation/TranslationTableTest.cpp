/*
 * Parses translation texts and compares the entries, language name and country codes with the
 * expected ones, then passes the table through toLocalisedStrings and asks JUCE's lookups for the
 * same data. The second step must hand over each entry unchanged, quotes and backslashes included.
 * Fixed cases pin down the parser's rules; random lines then take the parser's own result as the
 * reference for the lookups.
 */
#include "localisation/TranslationTable.h"

#include "support/JucePrinters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

// The texts hold UTF-8 bytes, which juce::String's plain const char* constructor does not accept
// beyond ASCII. Purely ASCII literals are passed directly elsewhere.
juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// Keeps the table's order, so a comparison also checks where an entry stands: a replaced "a" must
// stay ahead of "b".
Entries entriesOf (const TranslationTable& table)
{
    Entries entries;

    for (const auto& [key, value] : table.entries)
        entries.emplace_back (key.toStdString(), value.toStdString());

    return entries;
}

// text is the raw input; expected holds keys and values with their escapes already replaced.
struct ParserCase
{
    const char* name;
    std::string text;
    Entries expected;
};

// The C++ literals add a layer of backslashes of their own. In "escapes are replaced in order" the
// parser sees two backslashes and a t: a doubled backslash is no escape, so the first stays and
// the second forms a tab with the t. Lines are trimmed before strings are read, so an unterminated
// value loses its trailing blanks, while blanks before a closing quote remain.
const ParserCase parserCases[] = {
    { "plain entry", "\"Next\" = \"次へ\"", { { "Next", "次へ" } } },
    { "surrounding white space is trimmed", " \t \"Next\" = \"次へ\"  \t", { { "Next", "次へ" } } },
    { "white space inside quotes is kept", "\" Next \" = \" 次へ \"", { { " Next ", " 次へ " } } },
    { "LF, CR LF and lone CR separate lines", "\"a\" = \"1\"\n\"b\" = \"2\"\r\n\"c\" = \"3\"\r\"d\" = \"4\"",
      { { "a", "1" }, { "b", "2" }, { "c", "3" }, { "d", "4" } } },
    { "text between and after the strings is ignored", "\"a\" => junk \"1\" trailing \"x\"", { { "a", "1" } } },
    { "no separator needed", "\"a\"\"1\"", { { "a", "1" } } },
    { "escaped quotes do not end a string", "\"say \\\"hi\\\"\" = \"\\\"やあ\\\"\"", { { "say \"hi\"", "\"やあ\"" } } },
    { "escapes of apostrophe, tab, CR and LF", "\"a\\'b\\tc\" = \"1\\r2\\n3\"", { { "a'b\tc", "1\r2\n3" } } },
    { "escapes are replaced in order", "\"k\" = \"\\\\\\\" \\\\\\' \\\\t\"", { { "k", "\\\\\" \\\\' \\\t" } } },
    { "an unknown escape stays as written", "\"k\" = \"a\\\\b\\x\"", { { "k", "a\\\\b\\x" } } },
    { "an unterminated value runs to the end of the line", "\"k\" = \"open value  ", { { "k", "open value" } } },
    { "an unterminated value may end in a backslash", "\"k\" = \"value\\", { { "k", "value\\" } } },
    { "a key without a value is ignored", "\"k\"\n\"k2\" = junk\n\"unterminated key", {} },
    { "an empty value is ignored", "\"Next\" = \"\"", {} },
    { "an empty key is ignored", "\"\" = \"value\"", {} },
    { "a later entry replaces an earlier one in place", "\"a\" = \"1\"\n\"b\" = \"2\"\n\"a\" = \"3\"", { { "a", "3" }, { "b", "2" } } },
    { "an empty later value keeps the earlier one", "\"a\" = \"1\"\n\"a\" = \"\"", { { "a", "1" } } },
    { "keys are case-sensitive", "\"next\" = \"1\"\n\"Next\" = \"2\"", { { "next", "1" }, { "Next", "2" } } },
    { "other lines are ignored", "# comment\n\nNext = 次へ\n'a' = 'b'\nlanguage Japanese", {} },
    { "blank text", "", {} },
};

} // namespace

TEST (TranslationTableParser, ReadsEntriesByTheRules)
{
    for (const auto& testCase : parserCases)
    {
        SCOPED_TRACE (testCase.name);
        const auto table = parseTranslationTable (utf8 (testCase.text));

        EXPECT_EQ (entriesOf (table), testCase.expected);

        // The same entries reach the framework's lookups.
        const auto strings = toLocalisedStrings (table);

        // Goes through the expected entries rather than the table, so the lookups are checked
        // against the written values.
        for (const auto& [key, value] : testCase.expected)
            EXPECT_EQ (strings.translate (utf8 (key)).toStdString(), value);
    }
}

TEST (TranslationTableParser, ReadsLanguageName)
{
    EXPECT_EQ (parseTranslationTable (utf8 ("language: 日本語")).languageName, utf8 ("日本語"));
    EXPECT_EQ (parseTranslationTable ("LANGUAGE:\t Klingon  ").languageName, "Klingon");
    // The prefix is found in either case, after leading blanks and without a blank behind the
    // colon; the later line wins.
    EXPECT_EQ (parseTranslationTable ("  Language:x\nlanguage: y").languageName, "y");
    EXPECT_EQ (parseTranslationTable ("\"a\" = \"1\"").languageName, "");
    EXPECT_EQ (parseTranslationTable ("lang: x").languageName, "");

    EXPECT_EQ (toLocalisedStrings (parseTranslationTable ("language: Klingon")).getLanguageName(), "Klingon");
}

TEST (TranslationTableParser, ReadsCountryCodes)
{
    // Country lines add up instead of replacing each other. White space separates codes except
    // inside quotes, which stay part of the code, and the empty last line adds nothing: four codes
    // in all.
    const auto table = parseTranslationTable ("countries: jp  \tja\nCOUNTRIES: \"a b\" cn\ncountries:");

    EXPECT_EQ (table.countryCodes, juce::StringArray ({ "jp", "ja", "\"a b\"", "cn" }));
    EXPECT_EQ (toLocalisedStrings (table).getCountryCodes(), table.countryCodes);
}

TEST (TranslationTableParser, KeysAreMatchedExactly)
{
    const auto strings = toLocalisedStrings (parseTranslationTable (utf8 ("\"Next\" = \"次へ\"")));

    EXPECT_EQ (strings.translate ("Next"), utf8 ("次へ"));
    EXPECT_EQ (strings.translate ("next"), "next");
    EXPECT_EQ (strings.translate ("Next "), "Next ");
    EXPECT_EQ (strings.translate (" Next"), " Next");
}

// Whatever the parser reads, the framework's lookups must give back: random
// lines from the characters that matter to quoting and escaping.
TEST (TranslationTableParser, EveryParsedEntryReachesTheFramework)
{
    // Nine characters: backslash, both kinds of quote, the letters t, r and n that form escapes
    // after a backslash, a blank, a and the equals sign.
    const std::string alphabet = "\\\"'trn a=";
    // The fixed seed repeats the same lines on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random (20240607);
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick (0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length (0, 12);

    auto randomText = [&]
    {
        std::string text;

        for (auto n = length (random); n > 0; --n)
            text += alphabet[pick (random)];

        return text;
    };

    for (int i = 0; i < 20000; ++i)
    {
        // A quoted key, filler, then a value with no closing quote of its own, up to 39
        // characters. A random quote may end any part early, and many lines give no entry.
        const auto line = "\"" + randomText() + "\"" + randomText() + "\"" + randomText();
        const auto table = parseTranslationTable (utf8 (line));
        const auto strings = toLocalisedStrings (table);

        // With no fallback text, translate returns the key for a missing entry, which would hide a
        // loss wherever key and value are equal.
        for (const auto& [key, value] : table.entries)
            ASSERT_EQ (strings.translate (key, "(absent)"), value) << line;
    }
}
