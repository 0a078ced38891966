/*
 * Chooses the address for each of two service requests: a replacement set at run time if there is
 * one, otherwise a built-in text decoded anew on every call. Both getters go through one lookup,
 * which reads a shared override record under its lock. The setter changes both halves of that
 * record under the same lock.
 */
#include "service/ServiceEndpoints.h"

#include "service/HiddenEndpoints.h"

#include <mutex>
#include <optional>

namespace
{
struct EndpointOverride
{
    std::mutex lock;
    std::optional<std::string> versionUrl;
    std::optional<std::string> linkUrl;
};

EndpointOverride& endpointOverride()
{
    static EndpointOverride instance;
    return instance;
}

std::string endpoint (const std::optional<std::string> EndpointOverride::* chosen, const HiddenText& builtIn)
{
    auto& overrides = endpointOverride();

    {
        const std::lock_guard<std::mutex> guard (overrides.lock);
        const auto& replacement = overrides.*chosen;

        // The copy is made before the guard lets go, so a concurrent setter cannot change the text
        // halfway through.
        if (replacement.has_value())
            return *replacement;
    }

    return revealHiddenText (builtIn);
}
} // namespace

std::string revealHiddenText (const HiddenText& hidden)
{
    std::string text (hidden.length, '\0');

    for (std::size_t i = 0; i < hidden.length; ++i)
    {
        // The key moves on with each position and wraps at 256: seed 250 and step 3 give 250, 253,
        // 0.
        const auto key = (hidden.seed + hidden.step * (unsigned int) i) & 0xffu;
        const auto shifted = ((unsigned int) hidden.bytes[i] - hidden.offset) & 0xffu;
        text[i] = (char) (shifted ^ key);
    }

    return text;
}

std::string versionEndpoint()
{
    return endpoint (&EndpointOverride::versionUrl, hiddenVersionEndpoint);
}

std::string linkEndpoint()
{
    return endpoint (&EndpointOverride::linkUrl, hiddenLinkEndpoint);
}

void setServiceEndpoints (const std::string& versionUrl, const std::string& linkUrl)
{
    auto& overrides = endpointOverride();
    const std::lock_guard<std::mutex> guard (overrides.lock);

    if (versionUrl.empty() && linkUrl.empty())
    {
        overrides.versionUrl.reset();
        overrides.linkUrl.reset();
        return;
    }

    overrides.versionUrl = versionUrl;
    overrides.linkUrl = linkUrl;
}
