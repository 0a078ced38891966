/*
 * Checks how replies of the update service become facts or are refused with a ServerError, for
 * both the version reply and the download-link reply. Table-driven suites feed malformed bodies
 * and borderline numbers to parseVersionReply and parseLinkReply and compare the exact error text,
 * so rewording a message breaks tests here. Separate tests cover nesting depth, conversions
 * between JSON types and UTF-8 validation. Small string builders assemble the bodies from shared
 * fragments.
 */
#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/updates/UpdateReplies.h"

using service_testing::messageOfThrown;

namespace
{
// One refused body with the exact message expected for it. The name becomes part of the test's
// name, so it has to be unique in its suite and made of letters, digits or underscores.
struct RejectedReply
{
    const char* name;
    std::string body;
    std::string message;
};

// GoogleTest finds this through argument-dependent lookup and prints just the name, which keeps
// long or non-UTF-8 bodies out of the output.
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

// A body that is not a JSON object gives the same message as an object without its first key,
// since latestVersionNumber is reported ahead of the others. NoVersionString has the number, so
// the error moves on to latestVersionString. NotUtf8 lacks the number too, yet gets the encoding
// message, which pins that check ahead of the key lookup.
INSTANTIATE_TEST_SUITE_P (
    Replies, RejectedVersionReply,
    ::testing::Values (
        RejectedReply { "EmptyArray", "[]", "missing latestVersionNumber" },
        RejectedReply { "NotJson", "<html>busy</html>", "missing latestVersionNumber" },
        RejectedReply { "EmptyBody", "", "missing latestVersionNumber" },
        RejectedReply { "NumberOnly", "10203", "missing latestVersionNumber" },
        RejectedReply { "NoVersionString", R"({"latestVersionNumber": 1, "minEditorVersion": 1})", "missing latestVersionString" },
        RejectedReply { "NoMinimum", R"({"latestVersionNumber": 1, "latestVersionString": "1"})", "missing minEditorVersion" },
        RejectedReply { "AllMissing", R"({"other": 1})", "missing latestVersionNumber" },
        // What the framework's parser would stumble over is no object either.
        RejectedReply { "EmptyKey", R"({"": 1, "latestVersionNumber": 1, "latestVersionString": "1", "minEditorVersion": 1})", "missing latestVersionNumber" },
        RejectedReply { "LoneMinus", R"([-])", "missing latestVersionNumber" },
        RejectedReply { "MinusThenLetter", R"({"latestVersionNumber": -x})", "missing latestVersionNumber" },
        RejectedReply { "NulEscapeInKey", R"({"\u0000": 1})", "missing latestVersionNumber" },
        RejectedReply { "UnclosedString", R"({"latestVersionNumber)", "missing latestVersionNumber" },
        RejectedReply { "TrailingGarbage", fullVersionReply + "}", "missing latestVersionNumber" },
        RejectedReply { "NotUtf8", "{\"latestVersionString\": \"\xC0\x80\"}", "server retrurned invalid data (invalid utf-8 codeunit)" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// An object member without its braces, so a case can add totalSize beside it or leave it out.
const std::string linkOnly = R"("downloadLinks": ["http://127.0.0.1/files/kestrune.run"])";

class RejectedLinkReply : public ::testing::TestWithParam<RejectedReply> {};

TEST_P (RejectedLinkReply, SaysWhatIsWrong)
{
    const auto& reply = GetParam();
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { parseLinkReply (reply.body); }), reply.message);
}

// downloadLinks is reported before totalSize: Array lacks both and names the links. A null value
// counts as present but fails the array check, and an empty array gets the same message as two
// entries, so exactly one link is accepted.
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
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// With depth 2 and inside "x" this gives [[x]]; without inside text the innermost array is empty.
std::string nested (int depth, const std::string& inside = "")
{
    return std::string ((std::size_t) depth, '[') + inside + std::string ((std::size_t) depth, ']');
}

std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

const std::string tooDeep = "server retrurned invalid data (nested deeper than 32 levels)";

// The framework's parser recurses per level; 65,536 levels overflowed a worker's stack.
TEST (ReplyNesting, DeepReplyIsRefusedBeforeParsing)
{
    // With a limit of 32, seventeen repeats of an object holding an array open 34 levels, and one
    // object around 32 arrays makes 33, so both bracket kinds count together. Several bodies are
    // left unclosed, so the depth has to be reported ahead of the syntax error. The last one opens
    // 1 + 40 levels outside its strings.
    const std::string deepReplies[] = {
        std::string (65536, '['),
        repeated ("{\"a\": ", 65536),
        repeated ("{\"a\": [", 17),
        nested (65536),
        nested (maxReplyNesting + 1),
        "{\"a\": " + nested (maxReplyNesting) + "}",
        // Closers inside strings do not cancel openers outside them.
        "[\"]]]]]]]]\", '}}}}}}}}', " + std::string (40, '[') ,
    };

    for (const auto& body : deepReplies)
    {
        // Shows just the start of the body on failure, as some run to hundreds of thousands of
        // characters.
        EXPECT_EQ (messageOfThrown<ServerError> ([&] { parseVersionReply (body); }), tooDeep) << body.substr (0, 60);
        EXPECT_EQ (messageOfThrown<ServerError> ([&] { parseLinkReply (body); }), tooDeep) << body.substr (0, 60);
    }
}

TEST (ReplyNesting, NestingUpToTheLimitAndBracketsInTextsPass)
{
    // Exactly at the limit the depth check lets the body through; it then fails because an array
    // has no version number.
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { parseVersionReply (nested (maxReplyNesting)); }),
               "missing latestVersionNumber");

    // These 200 openers sit inside a string and must not count: the real depth is two, the object
    // and its array. That array also holds a single-quoted text and an escaped quote, which must
    // not end its string early.
    const auto brackets = std::string (100, '[') + std::string (100, '{');
    const auto facts = parseVersionReply (R"({"latestVersionNumber": 1, "latestVersionString": ")" + brackets
                                          + R"(", "minEditorVersion": ['[[[[', "\"[[[["]})");
    EXPECT_EQ (facts.latestVersionString, brackets);
}

struct NumberCase
{
    const char* name;
    std::string body;
    std::string message; // empty: accepted
};

void PrintTo (const NumberCase& c, std::ostream* out)
{
    *out << c.name;
}

// The numbers are inserted as raw JSON text, so a caller adds its own quotes to test a numeric
// string.
std::string versionWith (const std::string& number, const std::string& minimum = "1")
{
    return R"({"latestVersionNumber": )" + number + R"(, "latestVersionString": "x", "minEditorVersion": )" + minimum + "}";
}

std::string linkWith (const std::string& size)
{
    return "{" + linkOnly + R"(, "totalSize": )" + size + "}";
}

const std::string tooLarge = "server retrurned invalid data (number too large)";

class ReplyNumber : public ::testing::TestWithParam<NumberCase> {};

// Numbers are refused rather than cast when they do not fit their field.
TEST_P (ReplyNumber, FitsItsFieldOrIsRefused)
{
    const auto& c = GetParam();
    // The body itself selects the parser: linkWith puts downloadLinks into it, versionWith does
    // not.
    const auto parse = [&]
    {
        if (c.body.find ("downloadLinks") != std::string::npos)
            parseLinkReply (c.body);
        else
            parseVersionReply (c.body);
    };

    if (c.message.empty())
        EXPECT_NO_THROW (parse());
    else
        EXPECT_EQ (messageOfThrown<ServerError> (parse), c.message);
}

// Fractions are cut off before the range check, so 2147483647.9 passes where 2147483648 fails. An
// unquoted integer beyond 64 bits is refused as too large without naming a field, while the same
// digits in quotes, or 1e19, reach the field's own range check. Digits after the point do not add
// to the size, so 500 of them pass.
INSTANTIATE_TEST_SUITE_P (
    Replies, ReplyNumber,
    ::testing::Values (
        NumberCase { "VersionMax", versionWith ("2147483647"), "" },
        NumberCase { "VersionMin", versionWith ("-2147483648"), "" },
        NumberCase { "VersionAboveInt32", versionWith ("2147483648"), "latestVersionNumber is out of range" },
        NumberCase { "VersionBelowInt32", versionWith ("-2147483649"), "latestVersionNumber is out of range" },
        NumberCase { "VersionFractionJustBelowLimit", versionWith ("2147483647.9"), "" },
        NumberCase { "VersionExponent", versionWith ("1e10"), "latestVersionNumber is out of range" },
        NumberCase { "VersionInfinite", versionWith ("1e400"), "latestVersionNumber is out of range" },
        NumberCase { "VersionTextTooLarge", versionWith ("\"99999999999\""), "latestVersionNumber is out of range" },
        NumberCase { "VersionTextBeyond64Bits", versionWith ("\"99999999999999999999\""), "latestVersionNumber is out of range" },
        NumberCase { "MinimumTooLarge", versionWith ("1", "4294967296"), "minEditorVersion is out of range" },
        NumberCase { "MinimumNegativeFraction", versionWith ("1", "-0.5"), "" },
        NumberCase { "SizeInt64Max", linkWith ("9223372036854775807"), "" },
        NumberCase { "SizeBeyondInt64", linkWith ("9223372036854775808"), tooLarge },
        NumberCase { "SizeTwentyDigits", linkWith ("-99999999999999999999"), tooLarge },
        NumberCase { "SizeLongIntegerPartWithFraction", linkWith ("123456789012345678901234.5"), tooLarge },
        NumberCase { "SizeDoubleBeyondInt64", linkWith ("1e19"), "totalSize is out of range" },
        NumberCase { "SizeHugeNegative", linkWith ("-1e300"), "totalSize is out of range" },
        NumberCase { "SizeTextBeyondInt64", linkWith ("\"9223372036854775808\""), "totalSize is out of range" },
        NumberCase { "SizeTextInt64Min", linkWith ("\"-9223372036854775808\""), "" },
        NumberCase { "SizeLongExponent", linkWith ("1e99999999999"), tooLarge },
        NumberCase { "SizeLongFraction", linkWith ("1." + std::string (500, '3')), "" },
        NumberCase { "SizeTinyExponent", linkWith ("1e-999999999"), "" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (VersionReply, TakesNumberAndText)
{
    const auto facts = parseVersionReply (fullVersionReply);
    EXPECT_EQ (facts.latestVersionNumber, 10203);
    EXPECT_EQ (facts.latestVersionString, "1.2.3");
}

TEST (VersionReply, ConvertsLikeTheFrameworkVariant)
{
    // The keys only have to be present: the text "7" becomes a number, 12 becomes text, and a null
    // minimum is accepted.
    const auto fromString = parseVersionReply (R"({"latestVersionNumber": "7", "latestVersionString": 12, "minEditorVersion": null})");
    EXPECT_EQ (fromString.latestVersionNumber, 7);
    EXPECT_EQ (fromString.latestVersionString, "12");

    // 3.9 is cut to 3 rather than rounded to 4, and null turns into empty text.
    const auto fromFraction = parseVersionReply (R"({"latestVersionNumber": 3.9, "latestVersionString": null, "minEditorVersion": 0})");
    EXPECT_EQ (fromFraction.latestVersionNumber, 3);
    EXPECT_EQ (fromFraction.latestVersionString, "");
}

TEST (LinkReply, TotalSizeIsNeverNegative)
{
    // A size of -1 is raised to 0. 5000000000 does not fit 32 bits, so it shows that the size is
    // carried in 64.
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
    // The NUL is appended separately because a plain literal would end at it; passing size() makes
    // the check cover it.
    const std::string valid = std::string ("{\"a\": \"\xE3\x82\xAD\"}") + std::string (1, '\0');
    EXPECT_NO_THROW (requireValidUtf8 (valid.data(), valid.size()));
}
} // namespace
