#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// A translation table as read from its text: the language name, the country
// codes and the entries in the order their keys first appear.
struct TranslationTable
{
    juce::String languageName;
    juce::StringArray countryCodes;
    std::vector<std::pair<juce::String, juce::String>> entries;
};

// Reads the translation-table text format: one statement per line,
// "key" = "value" entries, "language:" and "countries:" lines.
TranslationTable parseTranslationTable (const juce::String& text);

// The table as case-sensitive juce::LocalisedStrings without a fallback.
juce::LocalisedStrings toLocalisedStrings (const TranslationTable& table);
