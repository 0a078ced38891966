/*
 * Checks which kind of explanation an error leads to, going by its class and not its text. A
 * client error counts as a network failure and an input or output error as a file system one; the
 * other cases fall into the general category.
 */
#include "errors/Errors.h"
#include "wizard/FailureCategory.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
TEST (FailureCategory, TheErrorClassDecidesTheExplanation)
{
    const struct
    {
        const char* name;
        // An exception pointer can hold errors of unrelated types, even a thrown int, or nothing
        // at all; the null case must give the general category too.
        std::exception_ptr error;
        FailureCategory expected;
    } cases[] = {
        { "no answer", std::make_exception_ptr (ClientError ("Couldn't connect to server")), FailureCategory::network },
        { "file system", std::make_exception_ptr (IOError ("failed to write to file `/x`")), FailureCategory::fileSystem },
        { "server status", std::make_exception_ptr (HttpError ("HTTP error code 503")), FailureCategory::other },
        { "unusable answer", std::make_exception_ptr (ServerError ("file is too large")), FailureCategory::other },
        { "cancelled", std::make_exception_ptr (TaskCancelledError ("async task is cancelled")), FailureCategory::other },
        { "standard exception", std::make_exception_ptr (std::runtime_error ("x")), FailureCategory::other },
        { "not an exception class", std::make_exception_ptr (42), FailureCategory::other },
        { "none", nullptr, FailureCategory::other },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, failureCategoryOf (c.error)) << c.name;
}
} // namespace
