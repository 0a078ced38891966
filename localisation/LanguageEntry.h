#pragma once

#include "localisation/TranslationTable.h"

#include <cstdint>
#include <optional>
#include <string>

// One interface language the user can choose.
struct LanguageEntry
{
    std::string displayName;                           // shown in the selector
    std::string languageCode;                          // e.g. "ja", compared with the user's language
    std::string countryCode;                           // e.g. "jp", compared with the user's region
    std::optional<TranslationTable> translations;      // absent for English
    std::int32_t itemId = 0;                           // selector item identifier, never 0
};
