#include "DownloadTestSupport.h"

#include "errors/Errors.h"

#include <mutex>

using download_testing::answerByHand;
using download_testing::contentRange;
using download_testing::fileBytes;
using download_testing::namesIn;
using service_testing::messageOfThrown;

namespace
{
constexpr std::size_t realSize = 300000;
const std::string body = service_testing::sampleBytes (realSize + 1);

struct Served
{
    std::atomic<std::int64_t> bytes { 0 };
    std::atomic<int> requests { 0 };
};

using Handler = std::function<void (const httplib::Request&, httplib::Response&, Served&)>;

// A 200 with a length (the body's first size bytes).
Handler withLength (std::size_t size)
{
    return [size] (const httplib::Request& request, httplib::Response& response, Served& served)
    {
        served.bytes += (std::int64_t) size;
        answerByHand (request, response, 200, { { "ETag", "\"v1\"" } }, body.substr (0, size));
    };
}

// A 200 without a length (chunked) that ends cleanly after size bytes.
Handler withoutLength (std::size_t size)
{
    return [size] (const httplib::Request&, httplib::Response& response, Served& served)
    {
        served.bytes += (std::int64_t) size;
        download_testing::sendChunked (response, body.substr (0, size));
    };
}

// The real file with its length, broken off after 100,000 bytes.
Handler brokenOff()
{
    return [] (const httplib::Request&, httplib::Response& response, Served& served)
    {
        served.bytes += 100000;
        response.set_header ("ETag", "\"v1\"");
        download_testing::breakOffAfter (response, body.substr (0, realSize), 100000);
    };
}

// The rest from 100,000 on, as a range of a file of total bytes.
Handler restOf (std::size_t total)
{
    return [total] (const httplib::Request& request, httplib::Response& response, Served& served)
    {
        served.bytes += (std::int64_t) (total - 100000);
        answerByHand (request, response, 206, { { "ETag", "\"v1\"" }, { "Content-Range", contentRange (100000, total - 1, total) } },
                      body.substr (100000, total - 100000));
    };
}

struct SizeCase
{
    const char* label;
    std::vector<Handler> answers;
    // Empty when the download succeeds; else the ServerError's text.
    std::string failure;
    int requests;
};

class SizesThatLie : public ::testing::TestWithParam<SizeCase>
{
protected:
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    Served served;
};

// The update service announced 300,000 bytes. However the sizes disagree, the
// download ends with one failure that names it, after at most one further
// whole transfer, or with the real file.
TEST_P (SizesThatLie, FailOnceNamingTheMismatch)
{
    const auto answers = GetParam().answers;
    http.server.Get ("/files/.*", [this, answers] (const httplib::Request& request, httplib::Response& response)
    {
        const auto index = std::min<std::size_t> ((std::size_t) served.requests++, answers.size() - 1);
        answers[index] (request, response, served);
    });
    http.start();
    const auto run = [this] { download_testing::runDownloadJob (control, temporary.folder, http.url ("/files/kestrune.run"), realSize); };

    if (GetParam().failure.empty())
    {
        run();
        EXPECT_TRUE (fileBytes (temporary.folder.getChildFile ("kestrune.run")) == body.substr (0, realSize));
        EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
    }
    else
    {
        try
        {
            run();
            ADD_FAILURE() << "nothing was thrown";
        }
        catch (const ServerError& e)
        {
            EXPECT_EQ (std::string (e.what()), GetParam().failure);
            EXPECT_EQ (e.kind(), FailureKind::sizeMismatch);
            EXPECT_TRUE (e.facts().conclusive);
        }

        EXPECT_TRUE (namesIn (temporary.folder).empty());
    }

    EXPECT_EQ (served.requests, GetParam().requests);
    EXPECT_LE (served.bytes, (std::int64_t) (2 * (realSize + 1))) << "more than one further whole transfer";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SizesThatLie,
    ::testing::Values (
        SizeCase { "LengthOneMore", { withLength (realSize + 1) },
                   "the server announced 300001 bytes where the update service announced 300000", 1 },
        SizeCase { "LengthOneLess", { withLength (realSize - 1) },
                   "the server announced 299999 bytes where the update service announced 300000", 1 },
        SizeCase { "NoLengthOneMore", { withoutLength (realSize + 1) }, "the server sent more than the announced 300000 bytes", 1 },
        // Ending short may be a cut connection: one more whole transfer.
        SizeCase { "NoLengthOneLess", { withoutLength (realSize - 1) }, "transfer ended after 299999 of the announced 300000 bytes", 2 },
        SizeCase { "NoLengthOneLessOnce", { withoutLength (realSize - 1), withLength (realSize) }, "", 2 },
        // The rest of a larger file is no rest of this one: the whole again.
        SizeCase { "RangeOfALargerFile", { brokenOff(), restOf (realSize + 1), withLength (realSize) }, "", 3 },
        SizeCase { "RangeOfALargerFileThenTheLargerFile", { brokenOff(), restOf (realSize + 1), withLength (realSize + 1) },
                   "the server announced 300001 bytes where the update service announced 300000", 3 },
        SizeCase { "TheRest", { brokenOff(), restOf (realSize) }, "", 2 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// Attempts that add bytes use up no retry, yet they are bounded too, by time
// without enough progress: a server that sends too little each time and
// breaks off never keeps the download going for ever. This file would be
// complete after 25 such attempts.
TEST (DownloadAttempts, ThatKeepAddingBytesAreBounded)
{
    const auto file = service_testing::sampleBytes (25000);
    testing_support::LocalHttpServer http;
    std::atomic<int> requests { 0 };
    http.server.Get ("/files/.*", [&] (const httplib::Request& request, httplib::Response& response)
    {
        ++requests;
        std::size_t from = 0;
        std::sscanf (request.get_header_value ("Range").c_str(), "bytes=%zu-", &from);
        const_cast<httplib::Request&> (request).ranges.clear();
        response.status = from == 0 ? 200 : 206;
        response.set_header ("ETag", "\"v1\"");

        if (from > 0)
            response.set_header ("Content-Range", contentRange (from, file.size() - 1, file.size()));

        response.set_content_provider (file.size() - from, "application/octet-stream",
                                       [&file, from] (size_t offset, size_t, httplib::DataSink& sink)
                                       {
                                           if (offset == 0)
                                               sink.write (file.data() + from, 1000);

                                           return offset == 0;
                                       });
    });
    http.start();
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    // A floor this high is never met: the window passes without progress.
    DownloadSettings settings;
    settings.transfer.speedFloor = 1000000;
    settings.progressWindow = std::chrono::seconds (2);

    const auto message = messageOfThrown<ClientError> ([&]
    {
        download_testing::runDownloadJob (control, temporary.folder, http.url ("/files/kestrune.run"), 0, {}, settings);
    });

    EXPECT_EQ (message.rfind ("transfer broke off after ", 0), 0u) << message;
    EXPECT_LT (requests, 25);
    // What came stays for Try Again, with what it needs to ask for the rest.
    EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { ".kestrune.run.part" });
}
} // namespace
