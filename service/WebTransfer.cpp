#include "service/WebTransfer.h"

#include "errors/Errors.h"

#include <fmt/format.h>

namespace
{
constexpr int connectionTimeoutMs = 8000;
constexpr int redirectLimit = 5;
} // namespace

std::unique_ptr<juce::WebInputStream> openWebStream (const juce::URL& address)
{
    auto stream = std::make_unique<juce::WebInputStream> (address, false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    stream->withNumRedirectsToFollow (redirectLimit);

    // Only the status tells: connect() also succeeds when nothing answered.
    stream->connect (nullptr);

    const auto status = stream->getStatusCode();

    if (status != 200)
        throwHttpStatusError (status);

    return stream;
}

void requireCompleteTransfer (juce::WebInputStream& stream, std::int64_t bytesReceived)
{
    const auto announced = stream.getTotalLength();

    if (announced >= 0 && (stream.isError() || bytesReceived < announced))
        throw ClientError (fmt::format ("transfer broke off after {} of {} bytes", bytesReceived, announced));

    if (stream.isError())
        throw ClientError (fmt::format ("transfer broke off after {} bytes", bytesReceived));
}
