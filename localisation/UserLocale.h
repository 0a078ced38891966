#pragma once

#include <string>

// The user's language and territory as lower-case ISO codes ("ja", "jp"),
// empty when the locale has none or is not installed.
struct UserLocale
{
    std::string language;
    std::string region;
};

// The locale the C library would use for messages: LC_ALL, else LC_MESSAGES,
// else LANG, else "C".
std::string messagesLocaleName();

// The codes of the named locale, from its address data. The process locale
// is left alone.
UserLocale readLocaleCodes (const std::string& localeName);

UserLocale readUserLocale();
