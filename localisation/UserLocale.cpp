/*
 * Turns the environment's message locale into lower-case language and territory codes, by loading
 * only the address category of that locale and reading two of its fields.
 */
#include "localisation/UserLocale.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace
{
std::string toLowerAscii (const char* text)
{
    std::string result (text != nullptr ? text : "");
    // std::tolower is defined only for unsigned char values and EOF, hence the unsigned parameter.
    std::transform (result.begin(), result.end(), result.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return result;
}
} // namespace

std::string messagesLocaleName()
{
    // A variable that is set but empty counts as unset.
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto* value = std::getenv (variable); value != nullptr && *value != 0)
            return value;

    return "C";
}

UserLocale readLocaleCodes (const std::string& localeName)
{
    // glibc's identification data names the language ("Japanese"); the
    // address data of the same locale carries the ISO codes.
    const auto locale = ::newlocale (LC_ADDRESS_MASK, localeName.c_str(), static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        return {};

    // The strings belong to the locale object, so they are copied before it is freed.
    UserLocale codes { toLowerAscii (::nl_langinfo_l (_NL_ADDRESS_LANG_AB, locale)),
                       toLowerAscii (::nl_langinfo_l (_NL_ADDRESS_COUNTRY_AB2, locale)) };
    ::freelocale (locale);
    return codes;
}

UserLocale readUserLocale()
{
    return readLocaleCodes (messagesLocaleName());
}
