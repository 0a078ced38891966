#pragma once

#include "localisation/LanguageEntry.h"

#include <cstddef>
#include <string>
#include <vector>

// English, then one entry per built-in translation table.
std::vector<LanguageEntry> buildLanguageList();

// Index of the entry that suits the user best: a matching language scores 1,
// language and region together 2; the first of the best wins. Exact,
// case-sensitive comparison.
std::size_t chooseLanguage (const std::vector<LanguageEntry>& languages,
                            const std::string& userLanguage,
                            const std::string& userRegion);
