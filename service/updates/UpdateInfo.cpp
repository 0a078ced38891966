/*
 * Asks the service two questions in turn, for the latest version and for the download link, and
 * merges the parsed replies into one result. Each request is a size-limited text download wrapped
 * in a retry loop, and both use one connection cache. Any failure that is not retried leaves as an
 * exception, so a partly filled result is never returned.
 */
#include "service/updates/UpdateInfo.h"

#include "errors/Errors.h"
#include "service/transport/ConnectionCache.h"
#include "service/transport/HttpTransfer.h"
#include "service/retry/RetryPolicy.h"
#include "service/retry/RetryPause.h"
#include "service/retry/RetryTable.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateReplies.h"

#include <optional>
#include <random>

namespace
{
constexpr std::size_t replyLimit = 65536;

// The text of address, asked again as a download is after a failure that
// another attempt may mend.
std::string getWithRetries (const AsyncControlBlock& control, const std::string& address, const ConnectionCache& connections,
                            int retryLimit)
{
    std::mt19937 chances (std::random_device {}());
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    // retry is the number of the retry that would come next. With retryLimit 2, the failures at 1
    // and 2 lead to a pause and the one at 3 is rethrown, making three attempts; a limit of 0
    // means one.
    for (int retry = 1;; ++retry)
    {
        std::chrono::milliseconds wait {};

        try
        {
            return httpGetText (control, address, replyTransferLimits(), &connections);
        }
        catch (const DownloaderBaseError& failure)
        {
            // Nothing here watches the network or renews a link: the table
            // answers never, after the backoff or after the server's wait.
            const auto step = nextStep (failure.facts());

            if (step == NextStep::never || retry > retryLimit)
                throw;

            // The dereference relies on nextStep answering afterServersWait only when the failure
            // carries a retryAfter.
            wait = step == NextStep::afterServersWait ? *failure.facts().retryAfter : backoffDelay (retry, unit (chances));
        }

        pauseBeforeRetry (control, wait);
    }
}

std::string withProductQuery (const std::string& endpoint)
{
    // An endpoint that already has a query gets the fields appended to it: "v?a=1" becomes
    // "v?a=1&product=...".
    const auto separator = endpoint.find ('?') == std::string::npos ? "?" : "&";
    return endpoint + separator + "product=KestruneEditor&platform=linux";
}
} // namespace

TransferLimits replyTransferLimits()
{
    TransferLimits limits;
    // The deadline covers one attempt: each retry starts with its own 30 seconds, and the pauses
    // between are not counted. The other limits keep their defaults.
    limits.deadline = std::chrono::seconds (30);
    return limits;
}

std::string httpGetText (const AsyncControlBlock& control, const std::string& address,
                         const TransferLimits& limits, const ConnectionCache* connections)
{
    std::string body;
    HttpTransfer transfer (control, address, {}, limits);

    if (connections != nullptr)
        transfer.shareConnections (*connections);

    transfer.perform ([] (const ResponseHead& head)
                      {
                          // Runs before any of the body arrives, so an error page is never
                          // collected as a reply.
                          if (head.status != 200)
                              throwHttpStatusError ((std::int32_t) head.status, head.retryAfter);
                      },
                      [&body] (const char* data, std::size_t size)
                      {
                          // body never grows past replyLimit, so the subtraction can't wrap. With
                          // 65000 bytes held, a piece of 536 still fits and one of 537 throws
                          // before it is appended.
                          if (size > replyLimit - body.size())
                              throw ServerError ("server retrurned invalid data (response body is too large)");

                          body.append (data, size);
                      });

    // Checked on the whole body, because a multi-byte character may be split between two pieces.
    requireValidUtf8 (body.data(), body.size());
    return body;
}

UpdateInfoPtr fetchUpdateInfo (const ServiceEndpoints& endpoints, const AsyncControlBlock& control,
                               const ConnectionCache* sharedConnections, int retries)
{
    const auto versionAddress = withProductQuery (endpoints.versionEndpoint());
    const auto linkAddress = withProductQuery (endpoints.linkEndpoint());

    // Declared at function level so that a cache made here lives through both requests; it is
    // created only when the caller shares none.
    std::optional<ConnectionCache> ownConnections;
    const auto& connections = sharedConnections != nullptr ? *sharedConnections : ownConnections.emplace();
    // Parsing stands outside the retry loop, so a reply that arrives but can't be parsed is not
    // asked for again.
    const auto version = parseVersionReply (getWithRetries (control, versionAddress, connections, retries));
    control.throwIfCancelled();
    const auto link = parseLinkReply (getWithRetries (control, linkAddress, connections, retries));

    auto info = std::make_shared<KestruneCharacterUpdateInfo>();
    info->downloadLink = link.downloadLink;
    info->latestVersionString = version.latestVersionString;
    info->latestVersionNumber = version.latestVersionNumber;
    info->totalSize = link.totalSize;
    return info;
}
