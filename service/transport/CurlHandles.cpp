#include "service/transport/CurlHandles.h"

#include <algorithm>
#include <cctype>

std::string lowerCase (std::string text)
{
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string schemeOf (const std::string& address)
{
    const auto colon = address.find (':');
    return colon == std::string::npos ? std::string() : lowerCase (address.substr (0, colon));
}
