#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/UpdateReplies.h"

using service_testing::messageOfThrown;

namespace
{
struct RejectedReply
{
    const char* name;
    std::string body;
    std::string message;
};

void PrintTo (const RejectedReply& reply, std::ostream* out)
{
    *out << reply.name;
}

const std::string fullVersionReply = R"({"latestVersionNumber": 10203, "latestVersionString": "1.2.3", "minEditorVersion": 10000})";

class RejectedVersionReply : public ::testing::TestWithParam<RejectedReply> {};

TEST_P (RejectedVersionReply, NamesTheFirstMissingKey)
{
    const auto& reply = GetParam();
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { parseVersionReply (reply.body); }), reply.message);
}

INSTANTIATE_TEST_SUITE_P (
    Replies, RejectedVersionReply,
    ::testing::Values (
        RejectedReply { "EmptyArray", "[]", "missing latestVersionNumber" },
        RejectedReply { "NotJson", "<html>busy</html>", "missing latestVersionNumber" },
        RejectedReply { "EmptyBody", "", "missing latestVersionNumber" },
        RejectedReply { "NumberOnly", "10203", "missing latestVersionNumber" },
        RejectedReply { "NoVersionString", R"({"latestVersionNumber": 1, "minEditorVersion": 1})", "missing latestVersionString" },
        RejectedReply { "NoMinimum", R"({"latestVersionNumber": 1, "latestVersionString": "1"})", "missing minEditorVersion" },
        RejectedReply { "AllMissing", R"({"other": 1})", "missing latestVersionNumber" }),
    [] (const auto& info) { return std::string (info.param.name); });

const std::string linkOnly = R"("downloadLinks": ["http://127.0.0.1/files/kestrune.run"])";

class RejectedLinkReply : public ::testing::TestWithParam<RejectedReply> {};

TEST_P (RejectedLinkReply, SaysWhatIsWrong)
{
    const auto& reply = GetParam();
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { parseLinkReply (reply.body); }), reply.message);
}

INSTANTIATE_TEST_SUITE_P (
    Replies, RejectedLinkReply,
    ::testing::Values (
        RejectedReply { "NotJson", "nope", "missing downloadLinks" },
        RejectedReply { "Array", "[1, 2]", "missing downloadLinks" },
        RejectedReply { "NoLinks", R"({"totalSize": 5})", "missing downloadLinks" },
        RejectedReply { "NoSize", "{" + linkOnly + "}", "missing totalSize" },
        RejectedReply { "LinkIsString", R"({"downloadLinks": "http://a/b", "totalSize": 5})", "downloadLink is not an array" },
        RejectedReply { "LinksIsNull", R"({"downloadLinks": null, "totalSize": 5})", "downloadLink is not an array" },
        RejectedReply { "NoElements", R"({"downloadLinks": [], "totalSize": 5})", "multiple download links is not supported" },
        RejectedReply { "TwoElements", R"({"downloadLinks": ["http://a/b", "http://a/c"], "totalSize": 5})", "multiple download links is not supported" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (VersionReply, TakesNumberAndText)
{
    const auto facts = parseVersionReply (fullVersionReply);
    EXPECT_EQ (facts.latestVersionNumber, 10203);
    EXPECT_EQ (facts.latestVersionString, "1.2.3");
}

TEST (VersionReply, ConvertsLikeTheFrameworkVariant)
{
    const auto fromString = parseVersionReply (R"({"latestVersionNumber": "7", "latestVersionString": 12, "minEditorVersion": null})");
    EXPECT_EQ (fromString.latestVersionNumber, 7);
    EXPECT_EQ (fromString.latestVersionString, "12");

    const auto fromFraction = parseVersionReply (R"({"latestVersionNumber": 3.9, "latestVersionString": null, "minEditorVersion": 0})");
    EXPECT_EQ (fromFraction.latestVersionNumber, 3);
    EXPECT_EQ (fromFraction.latestVersionString, "");
}

TEST (LinkReply, TotalSizeIsNeverNegative)
{
    const std::pair<std::string, std::int64_t> cases[] = {
        { "-1", 0 },
        { "0", 0 },
        { "150000000", 150000000 },
        { "5000000000", 5000000000 },
        { "\"42\"", 42 },
    };

    for (const auto& [announced, expected] : cases)
    {
        const auto facts = parseLinkReply ("{" + linkOnly + R"(, "totalSize": )" + announced + "}");
        EXPECT_EQ (facts.totalSize, expected) << announced;
        EXPECT_EQ (facts.downloadLink, "http://127.0.0.1/files/kestrune.run");
    }
}

TEST (ReplyEncoding, RefusesWhatIsNotUtf8)
{
    const std::string invalid[] = {
        std::string ("\xC0\x80", 2),     // overlong NUL
        "\x80",                          // stray continuation byte
        "\xE2\x82",                      // truncated sequence
        "\xED\xA0\x80",                  // UTF-16 surrogate
        "\xF4\x90\x80\x80",              // above U+10FFFF
        "\xF8\x88\x80\x80\x80",          // lead byte F8
    };

    for (const auto& bytes : invalid)
        EXPECT_EQ (messageOfThrown<ServerError> ([&] { requireValidUtf8 (bytes.data(), bytes.size()); }),
                   "server retrurned invalid data (invalid utf-8 codeunit)");
}

TEST (ReplyEncoding, AcceptsUtf8IncludingNul)
{
    const std::string valid = std::string ("{\"a\": \"\xE3\x82\xAD\"}") + std::string (1, '\0');
    EXPECT_NO_THROW (requireValidUtf8 (valid.data(), valid.size()));
}
} // namespace
