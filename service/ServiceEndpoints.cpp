#include "service/ServiceEndpoints.h"

#include "service/HiddenEndpoints.h"

#include <algorithm>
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

// Builds the address from the decoded text and wipes the text straight away, so
// the plain address lives in memory only inside the URL object.
juce::URL urlFromHiddenText (const HiddenText& hidden)
{
    auto text = revealHiddenText (hidden);
    juce::URL url (juce::String::fromUTF8 (text.data(), (int) text.size()));
    std::fill (text.begin(), text.end(), '\0');
    return url;
}

juce::URL endpoint (const std::optional<std::string> EndpointOverride::* chosen, const HiddenText& builtIn)
{
    auto& overrides = endpointOverride();

    {
        const std::lock_guard<std::mutex> guard (overrides.lock);
        const auto& replacement = overrides.*chosen;

        if (replacement.has_value())
            return juce::URL (juce::String::fromUTF8 (replacement->data(), (int) replacement->size()));
    }

    return urlFromHiddenText (builtIn);
}
} // namespace

std::string revealHiddenText (const HiddenText& hidden)
{
    std::string text (hidden.length, '\0');

    for (std::size_t i = 0; i < hidden.length; ++i)
    {
        const auto key = (hidden.seed + hidden.step * (unsigned int) i) & 0xffu;
        const auto shifted = ((unsigned int) hidden.bytes[i] - hidden.offset) & 0xffu;
        text[i] = (char) (shifted ^ key);
    }

    return text;
}

juce::URL versionEndpoint()
{
    return endpoint (&EndpointOverride::versionUrl, hiddenVersionEndpoint);
}

juce::URL linkEndpoint()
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
