#include "errors/Errors.h"

#include <fmt/format.h>

void throwHttpStatusError (std::int32_t statusCode, std::optional<std::chrono::milliseconds> retryAfter)
{
    auto message = fmt::format ("HTTP error code {}", statusCode);
    const HttpStatusDetail detail { statusCode, retryAfter };

    if (statusCode >= 500 && statusCode <= 599)
        throw HttpError (message, detail);

    throw ClientError (message, detail);
}
