/*
 * Runs the real download job against a local server whose first answer breaks off after 100,000 of
 * 300,000 bytes, then checks how the job finishes. Each case scripts the answers in order; the
 * fixture hands them out by request number and records the Range and If-Range headers that came
 * with each request. The job may append a partial answer only if it carries the same strong entity
 * tag and exactly the missing bytes. Otherwise it must fetch the whole file, and the outcome is
 * judged by the installer's bytes, the recorded requests and the files left in the folder.
 */
#include "DownloadTestSupport.h"

#include "errors/Errors.h"

#include <mutex>

using download_testing::answerByHand;
using download_testing::breakOffAfter;
using download_testing::contentRange;
using download_testing::fileBytes;

namespace
{
using Handler = std::function<void (const httplib::Request&, httplib::Response&)>;

const std::string firstVersion = service_testing::sampleBytes (300000);
// As long as the first version, so a mix of the two would have the right size and only comparing
// the bytes reveals it.
const std::string secondVersion (300000, 'n');

// A header the request did not send is recorded as an empty string, which is how a case says that
// no part was asked for.
struct Asked
{
    std::string range;
    std::string ifRange;
};

class ResumeFixture : public ::testing::Test
{
protected:
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    // Guards asked, because the handlers run on the server's threads and not on the test's.
    std::mutex askedLock;
    std::vector<Asked> asked;

    // Answers the n-th request with handlers[n - 1], the later ones with the last.
    void serve (std::vector<Handler> handlers)
    {
        // The handlers are captured by copy, since serve returns before the first request arrives.
        http.server.Get ("/files/.*", [this, handlers] (const httplib::Request& request, httplib::Response& response)
        {
            std::size_t index = 0;
            {
                const std::lock_guard<std::mutex> guard (askedLock);
                asked.push_back ({ request.get_header_value ("Range"), request.get_header_value ("If-Range") });
                // The request is already recorded, so its size is at least 1. With two handlers,
                // requests 1, 2 and 3 get indexes 0, 1 and 1. The list must not be empty, or the
                // subtraction would wrap round.
                index = std::min (asked.size(), handlers.size()) - 1;
            }
            // Called after the lock is released, so a slow answer does not hold up the recording
            // of another request.
            handlers[index] (request, response);
        });
        http.start();
    }

    std::string link() const { return http.url ("/files/kestrune.run"); }
    // Has the same name as the last part of link(), under which the job stores the file.
    juce::File installer() const { return temporary.folder.getChildFile ("kestrune.run"); }
    void download() { download_testing::runDownloadJob (control, temporary.folder, link()); }
};

// The first answer of every case: the first version, with these validators,
// broken off after 100,000 bytes.
Handler brokenFirstAnswer (std::vector<std::pair<std::string, std::string>> validators)
{
    return [validators] (const httplib::Request&, httplib::Response& response)
    {
        for (const auto& [name, value] : validators)
            response.set_header (name.c_str(), value);

        breakOffAfter (response, firstVersion, 100000);
    };
}

// Answers 200 with the full body whatever Range the request carries, as a server does when
// If-Range no longer matches.
Handler whole (const std::string& body, const std::string& etag)
{
    return [body, etag] (const httplib::Request& request, httplib::Response& response)
    {
        answerByHand (request, response, 200, { { "ETag", etag } }, body);
    };
}

// Range and body are passed separately so that a case can make them contradict each other. An
// empty etag leaves the header out altogether.
Handler part (const std::string& etag, const std::string& range, const std::string& body)
{
    return [etag, range, body] (const httplib::Request& request, httplib::Response& response)
    {
        std::vector<std::pair<std::string, std::string>> headers { { "Content-Range", range } };

        if (! etag.empty())
            headers.push_back ({ "ETag", etag });

        answerByHand (request, response, 206, headers, body);
    };
}

struct ResumeCase
{
    const char* label;
    std::vector<Handler> answers;
    // What the second request asked for.
    Asked secondAsked;
    // Points at one of the two global versions, which outlive the cases.
    const std::string* result;
    // The exact count matters: the last handler repeats, so a needless extra request would still
    // be answered and could go unnoticed in the file itself.
    std::size_t requests;
};

class ResumeOnlyTheSameFile : public ResumeFixture, public ::testing::WithParamInterface<ResumeCase> {};

// Whatever a server, a cache or a CDN edge between answers to a request for
// the rest, the installer is one version of the file, whole.
TEST_P (ResumeOnlyTheSameFile, WhateverTheServerAnswers)
{
    const auto& testCase = GetParam();
    serve (testCase.answers);

    download();

    // Compared inside EXPECT_TRUE so that a failure does not print 300,000 bytes.
    EXPECT_TRUE (fileBytes (installer()) == *testCase.result) << "the installer is not one version of the file";
    // Must stop the test on a mismatch, because asked[1] is read next.
    ASSERT_EQ (asked.size(), testCase.requests);
    EXPECT_EQ (asked[1].range, testCase.secondAsked.range);
    EXPECT_EQ (asked[1].ifRange, testCase.secondAsked.ifRange);

    // Index 2 is the third request, made after a partial answer was refused. It must ask for the
    // whole file, or the same bad part could come back again.
    for (std::size_t request = 2; request < asked.size(); ++request)
    {
        EXPECT_EQ (asked[request].range, "") << "request " << request + 1 << " asked for a part again";
        EXPECT_EQ (asked[request].ifRange, "");
    }

    // Nothing but the installer may remain, so leftovers of the broken first attempt must be gone
    // by now.
    EXPECT_EQ (download_testing::namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
}

// The 200,000 bytes after the break. Both ends of a range count, so they are bytes 100000 to
// 299999.
const auto rest = firstVersion.substr (100000);
const Asked askedForTheRest { "bytes=100000-", "\"v1\"" };
const Asked askedForTheWhole { "", "" };

// Two requests mean the second answer was used, either appended as the rest or taken as the whole
// file; three mean it was refused and the file fetched anew. Most refused parts differ from the
// correct one in a single respect. In AnotherTotal, for example, the 200,001 bytes fit their own
// range, and only the total of 300,001 contradicts the 300,000 of the first answer.
INSTANTIATE_TEST_SUITE_P (
    Answers, ResumeOnlyTheSameFile,
    ::testing::Values (
        ResumeCase { "TheRestOfTheSameFile",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }), part ("\"v1\"", contentRange (100000, 299999, 300000), rest) },
                     askedForTheRest, &firstVersion, 2 },
        // A cache that ignores If-Range and sends the rest of a newer file.
        ResumeCase { "AnotherEntityTag",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }),
                       part ("\"v2\"", contentRange (100000, 299999, 300000), secondVersion.substr (100000)),
                       whole (secondVersion, "\"v2\"") },
                     askedForTheRest, &secondVersion, 3 },
        ResumeCase { "NoEntityTag",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }), part ("", contentRange (100000, 299999, 300000), rest),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        ResumeCase { "AWeakEntityTagOfTheSameName",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }), part ("W/\"v1\"", contentRange (100000, 299999, 300000), rest),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        // The whole file as a 206: appended, it would double the first 100,000 bytes.
        ResumeCase { "AnotherOffset",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }), part ("\"v1\"", contentRange (0, 299999, 300000), firstVersion),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        ResumeCase { "ALaterOffset",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }),
                       part ("\"v1\"", contentRange (150000, 299999, 300000), firstVersion.substr (150000)),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        ResumeCase { "NotToTheEnd",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }),
                       part ("\"v1\"", contentRange (100000, 199999, 300000), firstVersion.substr (100000, 100000)),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        ResumeCase { "AnotherTotal",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }),
                       part ("\"v1\"", contentRange (100000, 300000, 300001), rest + "x"), whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        ResumeCase { "ABodyShorterThanItsRange",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }),
                       part ("\"v1\"", contentRange (100000, 299999, 300000), rest.substr (0, 150000)),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        ResumeCase { "AnUnreadableRange",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }), part ("\"v1\"", "bytes 100000-299999/*", rest),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 },
        // A weak tag may not ask for a part (If-Range), so nothing is resumed.
        ResumeCase { "AWeakEntityTagIsNeverSent",
                     { brokenFirstAnswer ({ { "ETag", "W/\"v1\"" } }), whole (firstVersion, "W/\"v1\"") },
                     askedForTheWhole, &firstVersion, 2 },
        // A date is a strong validator only under conditions a client cannot
        // check (one clock, a file never changed twice in a second), so none
        // is taken as proof of the same file.
        ResumeCase { "ALastModifiedDateIsNeverSent",
                     { brokenFirstAnswer ({ { "Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT" } }),
                       whole (firstVersion, "\"v1\"") },
                     askedForTheWhole, &firstVersion, 2 },
        ResumeCase { "ADateBesideAStrongTagIsNotSent",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" }, { "Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT" } }),
                       part ("\"v1\"", contentRange (100000, 299999, 300000), rest) },
                     askedForTheRest, &firstVersion, 2 },
        // If-Range no longer matches: the whole file comes again.
        ResumeCase { "TheWholeOfANewerFile",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }), whole (secondVersion, "\"v2\"") },
                     askedForTheRest, &secondVersion, 2 },
        ResumeCase { "RangeNotSatisfiable",
                     { brokenFirstAnswer ({ { "ETag", "\"v1\"" } }),
                       [] (const httplib::Request& request, httplib::Response& response)
                       { answerByHand (request, response, 416, { { "Content-Range", "bytes */300000" } }, ""); },
                       whole (firstVersion, "\"v1\"") },
                     askedForTheRest, &firstVersion, 3 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
} // namespace
