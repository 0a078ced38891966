/*
 * Opens a web stream that a task's cancel can interrupt, and checks afterwards that all of it
 * arrived. The interruption is armed before the connect starts, so a cancel reaches a connect in
 * progress. The caller reads the stream itself and hands its byte count back for the final check.
 */
#include "service/WebTransfer.h"

#include "errors/Errors.h"

#include <fmt/format.h>

namespace
{
constexpr int connectionTimeoutMs = 8000;
constexpr int redirectLimit = 5;

std::unique_ptr<juce::WebInputStream> makeStream (const juce::URL& address)
{
    auto stream = std::make_unique<juce::WebInputStream> (address, false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    stream->withNumRedirectsToFollow (redirectLimit);
    return stream;
}
} // namespace

WebTransfer::WebTransfer (const AsyncControlBlock& controlToUse, const juce::URL& address)
    : control (controlToUse),
      webStream (makeStream (address)),
      interruption (controlToUse, [stream = webStream.get()] { stream->cancel(); })
{
    // Only the status tells: connect() also succeeds when nothing answered.
    webStream->connect (nullptr);

    // An interrupted connect leaves a meaningless status.
    control.throwIfCancelled();

    const auto status = webStream->getStatusCode();

    if (status != 200)
        throwHttpStatusError (status);
}

// Members are destroyed in reverse order, so the interruption goes before the stream its callback
// points to.
WebTransfer::~WebTransfer() = default;

void WebTransfer::requireComplete (std::int64_t bytesReceived)
{
    // Comes first because a cancelled stream may also look short, and would be reported as a
    // ClientError.
    control.throwIfCancelled();

    const auto announced = webStream->getTotalLength();

    if (announced >= 0 && (webStream->isError() || bytesReceived < announced))
        throw ClientError (fmt::format ("transfer broke off after {} of {} bytes", bytesReceived, announced));

    if (webStream->isError())
        throw ClientError (fmt::format ("transfer broke off after {} bytes", bytesReceived));
}
