/*
 * Chooses between addresses given at construction and the built-in ones, which are decoded afresh
 * on each call, so the object itself holds no decoded built-in text.
 */
#include "service/updates/ServiceEndpoints.h"

#include "service/updates/HiddenEndpoints.h"

#include <utility>

std::string revealHiddenText (const HiddenText& hidden)
{
    std::string text (hidden.length, '\0');

    for (std::size_t i = 0; i < hidden.length; ++i)
    {
        // Undoes the encoding in reverse order, offset first, then key. Unsigned arithmetic wraps,
        // so masking to 8 bits gives the right byte even when the offset exceeds it.
        const auto key = (hidden.seed + hidden.step * (unsigned int) i) & 0xffu;
        const auto shifted = ((unsigned int) hidden.bytes[i] - hidden.offset) & 0xffu;
        text[i] = (char) (shifted ^ key);
    }

    return text;
}

ServiceEndpoints::ServiceEndpoints (std::string versionUrlToUse, std::string linkUrlToUse)
{
    // Leaving both members unset is what selects the built-in addresses; if just one text is
    // empty, it is kept and returned as empty.
    if (versionUrlToUse.empty() && linkUrlToUse.empty())
        return;

    versionUrl = std::move (versionUrlToUse);
    linkUrl = std::move (linkUrlToUse);
}

std::string ServiceEndpoints::versionEndpoint() const
{
    return versionUrl.has_value() ? *versionUrl : revealHiddenText (hiddenVersionEndpoint);
}

std::string ServiceEndpoints::linkEndpoint() const
{
    return linkUrl.has_value() ? *linkUrl : revealHiddenText (hiddenLinkEndpoint);
}
