// The translation table text, and the framework's strings made from it: every
// entry read must translate to its value.
#include "localisation/TranslationTable.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    // The tables are text the program carries; only valid UTF-8 is meaningful.
    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto table = parseTranslationTable (juce::String::fromUTF8 (text, (int) size));
    const auto strings = toLocalisedStrings (table);

    if (strings.getLanguageName() != table.languageName)
        std::abort();

    for (const auto& [key, value] : table.entries)
        if (key.isEmpty() || value.isEmpty() || strings.translate (key) != value)
            std::abort();

    return 0;
}
