#include "service/UpdateInfo.h"

#include "errors/Errors.h"
#include "service/ServiceEndpoints.h"
#include "service/UpdateReplies.h"
#include "service/WebTransfer.h"

namespace
{
constexpr std::size_t replyLimit = 65536;

juce::URL withProductQuery (const juce::URL& endpoint)
{
    return endpoint.withParameter ("product", "KestruneEditor")
                   .withParameter ("platform", "linux");
}
} // namespace

std::string httpGetText (const AsyncControlBlock& control, const juce::URL& address)
{
    WebTransfer transfer (control, address);
    auto& stream = transfer.stream();

    juce::HeapBlock<char> buffer (replyLimit, true);
    std::size_t count = 0;

    // The limit is checked before a read: a body that fills the buffer passes
    // only when the stream already knows it has ended.
    while (! stream.isExhausted())
    {
        control.throwIfCancelled();

        if (count == replyLimit)
            throw ServerError ("server retrurned invalid data (response body is too large)");

        const auto bytesRead = stream.read (buffer + count, (int) (replyLimit - count));

        if (bytesRead > 0)
            count += (std::size_t) bytesRead;
    }

    transfer.requireComplete ((std::int64_t) count);
    requireValidUtf8 (buffer, count);
    return std::string (buffer, count);
}

UpdateInfoPtr fetchUpdateInfo (const AsyncControlBlock& control, ProgressFunction)
{
    const auto versionAddress = withProductQuery (versionEndpoint());
    const auto linkAddress = withProductQuery (linkEndpoint());

    const auto version = parseVersionReply (httpGetText (control, versionAddress));
    control.throwIfCancelled();
    const auto link = parseLinkReply (httpGetText (control, linkAddress));

    auto info = std::make_shared<KestruneCharacterUpdateInfo>();
    info->downloadLink = link.downloadLink;
    info->latestVersionString = version.latestVersionString;
    info->latestVersionNumber = version.latestVersionNumber;
    info->totalSize = link.totalSize;
    return info;
}
