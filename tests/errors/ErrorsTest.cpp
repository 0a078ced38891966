/*
 * Checks which exception class an HTTP status turns into and how the error classes are related.
 * One parameterised test feeds statuses to throwHttpStatusError and tells the class by the handler
 * that catches it. The other tests throw errors through ordered handlers to pin down which base
 * class catches which error, since callers that catch by base class depend on that.
 */
#include "errors/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
enum class Kind { client, http };

struct StatusCase
{
    int status;
    Kind expected;
    const char* message;
};

class HttpStatusErrorTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P (HttpStatusErrorTest, ChoosesClassAndFormatsStatus)
{
    const auto& c = GetParam();

    try
    {
        // Only 500 to 599 may end as HttpError: 499 and 600 sit just outside and must be
        // ClientError, as must 0 and -1.
        throwHttpStatusError (c.status);
    }
    catch (const HttpError& e)
    {
        EXPECT_EQ (c.expected, Kind::http) << c.status;
        EXPECT_STREQ (c.message, e.what());
        return;
    }
    catch (const ClientError& e)
    {
        EXPECT_EQ (c.expected, Kind::client) << c.status;
        EXPECT_STREQ (c.message, e.what());
        return;
    }

    FAIL() << "nothing thrown for " << c.status;
}

INSTANTIATE_TEST_SUITE_P (Statuses, HttpStatusErrorTest,
                          ::testing::Values (StatusCase { 0, Kind::client, "HTTP error code 0" },
                                             StatusCase { -1, Kind::client, "HTTP error code -1" },
                                             StatusCase { 404, Kind::client, "HTTP error code 404" },
                                             StatusCase { 499, Kind::client, "HTTP error code 499" },
                                             StatusCase { 500, Kind::http, "HTTP error code 500" },
                                             StatusCase { 599, Kind::http, "HTTP error code 599" },
                                             StatusCase { 600, Kind::client, "HTTP error code 600" }),
                          [] (const ::testing::TestParamInfo<StatusCase>& testInfo)
                          {
                              const auto status = testInfo.param.status;
                              // A test name may not contain a minus sign, so -1 becomes "minus1"
                              // while 404 stays "404".
                              return status < 0 ? "minus" + std::to_string (-status) : std::to_string (status);
                          });

TEST (ErrorHierarchy, NetworkFamilyIsSeparateFromFileSystemAndCancellation)
{
    auto caughtAsNetwork = [] (auto&& error)
    {
        try
        {
            // A throw copies by static type, so the generic parameter is what keeps a ClientError
            // a ClientError here.
            throw error;
        }
        catch (const NetworkError&)
        {
            return true;
        }
        catch (const DownloaderBaseError&)
        {
            return false;
        }
    };

    EXPECT_TRUE (caughtAsNetwork (ClientError ("x")));
    EXPECT_TRUE (caughtAsNetwork (ServerError ("x")));
    EXPECT_TRUE (caughtAsNetwork (HttpError ("x")));
    EXPECT_FALSE (caughtAsNetwork (IOError ("x")));
    EXPECT_FALSE (caughtAsNetwork (TaskCancelledError ("x")));
}

TEST (ErrorHierarchy, ServerErrorCatchesHttpErrorButNotClientError)
{
    EXPECT_THROW (throwHttpStatusError (503), ServerError);

    // The ServerError handler comes first, so a ClientError derived from it would land there and
    // fail.
    try
    {
        throwHttpStatusError (404);
    }
    catch (const ServerError&)
    {
        FAIL() << "a 404 is not the server's fault";
    }
    catch (const ClientError&)
    {
    }
}
} // namespace
