/*
 * Asks the service for the latest version, then for the download link, and merges both replies
 * into one record. The two GETs run one after the other over a shared connection cache, and each
 * body is parsed before control moves on. A bad version reply therefore ends the call before the
 * link is requested, and a failure leaves as an exception, never as a half-filled record.
 */
#include "service/UpdateInfo.h"

#include "errors/Errors.h"
#include "service/ConnectionCache.h"
#include "service/HttpTransfer.h"
#include "service/ServiceEndpoints.h"
#include "service/UpdateReplies.h"

namespace
{
constexpr std::size_t replyLimit = 65536;

std::string withProductQuery (const std::string& endpoint)
{
    // An endpoint with a query of its own is extended: "a?x=1" goes on with "&product=", plain "a"
    // with "?product=".
    const auto separator = endpoint.find ('?') == std::string::npos ? "?" : "&";
    return endpoint + separator + "product=KestruneEditor&platform=linux";
}
} // namespace

std::string httpGetText (const AsyncControlBlock& control, const std::string& address, const ConnectionCache* connections)
{
    std::string body;
    HttpTransfer transfer (control, address);

    if (connections != nullptr)
        transfer.shareConnections (*connections);

    transfer.perform ([] (const ResponseHead& head)
                      {
                          if (head.status != 200)
                              throwHttpStatusError ((std::int32_t) head.status);
                      },
                      [&body] (const char* data, std::size_t size)
                      {
                          // The body never outgrows the limit, so the subtraction cannot wrap.
                          // With 65000 bytes held, 536 more fit and 537 throw.
                          if (size > replyLimit - body.size())
                              throw ServerError ("server retrurned invalid data (response body is too large)");

                          body.append (data, size);
                      });

    // Checked on the whole body, since a chunk may end in the middle of a character.
    requireValidUtf8 (body.data(), body.size());
    return body;
}

UpdateInfoPtr fetchUpdateInfo (const AsyncControlBlock& control, ProgressFunction)
{
    const auto versionAddress = withProductQuery (versionEndpoint());
    const auto linkAddress = withProductQuery (linkEndpoint());

    const ConnectionCache connections;
    const auto version = parseVersionReply (httpGetText (control, versionAddress, &connections));
    control.throwIfCancelled();
    const auto link = parseLinkReply (httpGetText (control, linkAddress, &connections));

    auto info = std::make_shared<KestruneCharacterUpdateInfo>();
    info->downloadLink = link.downloadLink;
    info->latestVersionString = version.latestVersionString;
    info->latestVersionNumber = version.latestVersionNumber;
    info->totalSize = link.totalSize;
    return info;
}
