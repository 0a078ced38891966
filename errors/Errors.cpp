#include "errors/Errors.h"

#include <fmt/format.h>

void throwHttpStatusError (std::int32_t statusCode)
{
    auto message = fmt::format ("HTTP error code {}", statusCode);

    if (statusCode >= 500 && statusCode <= 599)
        throw HttpError (message);

    throw ClientError (message);
}
