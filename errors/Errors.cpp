/*
 * Turns HTTP statuses and errno values into the program's failure kinds, and packs those kinds
 * with their facts into exceptions. httpStatusError does the building and throwHttpStatusError
 * only rethrows its result, so a status gives the same class, message and facts either way.
 */
#include "errors/Errors.h"

#include <fmt/format.h>

#include <cerrno>

FailureKind failureKindOfStatus (std::int32_t statusCode)
{
    if (statusCode == 404 || statusCode == 410)
        return FailureKind::notFound;

    if (statusCode == 407)
        return FailureKind::proxy;

    // Must come after the tests above, which take out 404, 407 and 410; the rest, such as 403 or
    // 503, end here.
    if (statusCode >= 400)
        return FailureKind::serverBusy;

    if (statusCode <= 0)
        return FailureKind::cannotReach;

    // Left for 1 to 399, so even a 200 passed in counts as unusable.
    return FailureKind::unusableAnswer;
}

std::exception_ptr httpStatusError (std::int32_t statusCode, std::optional<std::chrono::milliseconds> retryAfter)
{
    auto message = fmt::format ("HTTP error code {}", statusCode);
    FailureFacts facts (failureKindOfStatus (statusCode));
    facts.status = statusCode;
    facts.retryAfter = retryAfter;

    // Class and kind are chosen separately: 503 gives HttpError and 404 ClientError, while 600
    // gives ClientError although its kind is serverBusy.
    if (statusCode >= 500 && statusCode <= 599)
        return std::make_exception_ptr (HttpError (message, std::move (facts)));

    return std::make_exception_ptr (ClientError (message, std::move (facts)));
}

void throwHttpStatusError (std::int32_t statusCode, std::optional<std::chrono::milliseconds> retryAfter)
{
    std::rethrow_exception (httpStatusError (statusCode, retryAfter));
}

IOError fileError (FailureKind kind, const std::string& folder, const std::string& message)
{
    FailureFacts facts (kind);
    facts.folder = folder;
    return IOError (message, std::move (facts));
}

FailureKind failureKindOfSystemError (int error)
{
    switch (error)
    {
        case ENOSPC:
        case EDQUOT:
            return FailureKind::diskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureKind::folderNotWritable;
        default:
            return FailureKind::fileProblem;
    }
}
