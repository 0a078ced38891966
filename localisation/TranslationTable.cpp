#include "localisation/TranslationTable.h"

#include <algorithm>

namespace
{
using CharPointer = juce::String::CharPointerType;

// The first double quote at or after p whose preceding character is not a
// backslash, or the terminating zero.
CharPointer findClosingQuote (CharPointer p, juce::juce_wchar previous)
{
    for (;; ++p)
    {
        const auto c = *p;

        if (c == 0 || (c == '"' && previous != '\\'))
            return p;

        previous = c;
    }
}

juce::String unescape (const juce::String& s)
{
    // Most texts have no escapes; each replace below scans the whole text.
    if (! s.containsChar ('\\'))
        return s;

    return s.replace ("\\\"", "\"")
            .replace ("\\\'", "\'")
            .replace ("\\t", "\t")
            .replace ("\\r", "\r")
            .replace ("\\n", "\n");
}

const char* escapeSequence (juce::juce_wchar c)
{
    switch (c)
    {
        case '"':  return "\\\"";
        case '\'': return "\\\'";
        case '\t': return "\\t";
        case '\r': return "\\r";
        case '\n': return "\\n";
        default:   return nullptr;
    }
}

// Inverse of unescape for every text unescape can produce. The text between
// escapes is copied in runs: the tables are read at start-up, before the
// first frame.
juce::String escape (const juce::String& s)
{
    juce::String result;
    result.preallocateBytes (s.getNumBytesAsUTF8() + 8);
    auto run = s.getCharPointer();

    for (auto p = run; ! p.isEmpty(); ++p)
    {
        if (const auto* sequence = escapeSequence (*p))
        {
            result.appendCharPointer (run, p);
            result << sequence;
            run = p + 1;
        }
    }

    result.appendCharPointer (run);
    return result;
}

void setEntry (TranslationTable& table, juce::String key, juce::String value)
{
    auto existing = std::find_if (table.entries.begin(), table.entries.end(),
                                  [&key] (const auto& entry) { return entry.first == key; });

    if (existing != table.entries.end())
        existing->second = std::move (value);
    else
        table.entries.emplace_back (std::move (key), std::move (value));
}

// A line that starts with a double quote. A key without a value adds nothing;
// unlike juce::LocalisedStrings, scanning never runs past the end of the line.
void readEntry (TranslationTable& table, const juce::String& line)
{
    const auto keyBegin = line.getCharPointer() + 1;
    const auto keyEnd = findClosingQuote (keyBegin, '"');

    if (keyEnd.isEmpty())
        return;

    const auto valueOpening = findClosingQuote (keyEnd + 1, '"');

    if (valueOpening.isEmpty())
        return;

    const auto valueBegin = valueOpening + 1;
    const auto valueEnd = findClosingQuote (valueBegin, '"');

    auto key = unescape (juce::String (keyBegin, keyEnd));
    auto value = unescape (juce::String (valueBegin, valueEnd));

    if (key.isNotEmpty() && value.isNotEmpty())
        setEntry (table, std::move (key), std::move (value));
}

void readCountries (TranslationTable& table, const juce::String& codes)
{
    table.countryCodes.addTokens (codes, true);
    table.countryCodes.trim();
    table.countryCodes.removeEmptyStrings();
}

void readLine (TranslationTable& table, const juce::String& line)
{
    static const juce::String languagePrefix ("language:");
    static const juce::String countriesPrefix ("countries:");

    if (line.startsWithChar ('"'))
        readEntry (table, line);
    else if (line.startsWithIgnoreCase (languagePrefix))
        table.languageName = line.substring (languagePrefix.length()).trim();
    else if (line.startsWithIgnoreCase (countriesPrefix))
        readCountries (table, line.substring (countriesPrefix.length()).trim());
}
} // namespace

TranslationTable parseTranslationTable (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    TranslationTable table;

    for (const auto& line : lines)
        readLine (table, line.trim());

    return table;
}

juce::LocalisedStrings toLocalisedStrings (const TranslationTable& table)
{
    // juce::LocalisedStrings can only be filled from text, so the table is
    // written back in a form it reads without ambiguity.
    juce::String text;

    if (table.languageName.isNotEmpty())
        text << "language: " << table.languageName << "\n";

    if (! table.countryCodes.isEmpty())
        text << "countries: " << table.countryCodes.joinIntoString (" ") << "\n";

    for (const auto& [key, value] : table.entries)
    {
        // A value ending in a backslash would escape its closing quote; at the
        // end of the line the quote is not needed.
        const auto closing = value.endsWithChar ('\\') ? "" : "\"";
        text << "\"" << escape (key) << "\" = \"" << escape (value) << closing << "\n";
    }

    return juce::LocalisedStrings (text, false);
}
