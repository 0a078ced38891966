/*
 * Pins down the texts a resumed download rests on: the Content-Range header of a partial answer
 * and the record that describes an unfinished file. Parsing is all or nothing: a text in the exact
 * form gives a value, and each malformed one listed here gives an empty optional. The record is
 * tested in both directions, so what formatResumeRecord writes must come back equal from
 * parseResumeRecord, and what could not be resumed must not be written. The last tests cover the
 * entity tag and source address that such a record holds.
 */
#include "service/headers/ContentRange.h"
#include "service/download/ResumeRecord.h"

#include <gtest/gtest.h>

namespace
{
// An empty first means the text must be refused; last and total are filled or left empty together
// with it.
struct RangeText
{
    const char* text;
    std::optional<std::int64_t> first, last, total;
};

class ContentRangeText : public ::testing::TestWithParam<RangeText> {};

TEST_P (ContentRangeText, IsReadExactlyOrNotAtAll)
{
    const auto range = parseContentRange (GetParam().text);

    // Stops the case on a mismatch, so the expected values below are dereferenced only when they
    // exist.
    ASSERT_EQ (range.has_value(), GetParam().first.has_value()) << GetParam().text;

    if (range)
    {
        EXPECT_EQ (range->first, *GetParam().first);
        EXPECT_EQ (range->last, *GetParam().last);
        EXPECT_EQ (range->total, *GetParam().total);
    }
}

// Positions are inclusive, so last must stay below total: 299 of 300 is read, 300 of 300 is not. A
// total of 2^62 is the largest accepted and one more is refused, as is a number too long for 64
// bits. Signs, leading zeros, extra spaces and an unknown total are refused too.
INSTANTIATE_TEST_SUITE_P (
    Texts, ContentRangeText,
    ::testing::Values (
        RangeText { "bytes 100-299/300", 100, 299, 300 },
        RangeText { "bytes 0-0/1", 0, 0, 1 },
        RangeText { "bytes 0-4611686018427387903/4611686018427387904", 0, 4611686018427387903, 4611686018427387904 },
        RangeText { "bytes 0-1/4611686018427387905", {}, {}, {} },
        RangeText { "bytes 0-1/99999999999999999999", {}, {}, {} },
        RangeText { "bytes */300", {}, {}, {} },
        RangeText { "bytes 100-299/*", {}, {}, {} },
        RangeText { "bytes 300-299/300", {}, {}, {} },
        RangeText { "bytes 0100-299/300", {}, {}, {} },
        RangeText { "bytes 100-299/0300", {}, {}, {} },
        RangeText { "bytes 100-300/300", {}, {}, {} },
        RangeText { "bytes +100-299/300", {}, {}, {} },
        RangeText { "bytes -100-299/300", {}, {}, {} },
        RangeText { "bytes  100-299/300", {}, {}, {} },
        RangeText { "bytes 100-299/300 ", {}, {}, {} },
        RangeText { "bytes 100 - 299/300", {}, {}, {} },
        RangeText { "items 100-299/300", {}, {}, {} },
        RangeText { "bytes=100-299/300", {}, {}, {} },
        RangeText { "", {}, {}, {} }));

TEST (ResumeRecordText, ReadsBackWhatIsWritten)
{
    // The quotes are part of the entity tag, and the empty digest at the end must produce no
    // digest line.
    const ResumeRecord record { "kestrune.run", "https://downloads.example/files/kestrune.run", "\"5-abc\"", 1073741823, {} };
    const auto text = formatResumeRecord (record);

    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (*text, "kestrune-piece 1\nname kestrune.run\nsource https://downloads.example/files/kestrune.run\n"
                      "etag \"5-abc\"\ntotal 1073741823\n");
    EXPECT_EQ (parseResumeRecord (*text), record);
}

// The digest the first answer vouched with goes with the record, as a line
// a record written before it lacks.
TEST (ResumeRecordText, KeepsTheDigest)
{
    // The explicit length of 4 is needed because the first byte is zero and would otherwise end
    // the string at once. Each byte becomes two lowercase hex digits, giving 00ab10ff.
    const ResumeRecord record { "a.run", "http://x/a.run", "\"1\"", 5, { DigestAlgorithm::crc32c, std::string ("\x00\xab\x10\xff", 4) } };
    const auto text = formatResumeRecord (record);

    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (*text, "kestrune-piece 1\nname a.run\nsource http://x/a.run\netag \"1\"\ntotal 5\ndigest CRC32C 00ab10ff\n");
    EXPECT_EQ (parseResumeRecord (*text), record);

    // The same record without its digest line, so each line appended below is the only thing that
    // can make the parser refuse. They vary the case, the digit count, the algorithm, the spacing,
    // a sign and the key.
    const std::string start = "kestrune-piece 1\nname a.run\nsource http://x/a.run\netag \"1\"\ntotal 5\n";

    for (const auto* line : { "digest CRC32C 00AB10FF\n", "digest CRC32C 00ab10f\n", "digest CRC32C 00ab10ff00\n",
                              "digest SHA-384 00ab10ff\n", "digest  00ab10ff\n", "digest CRC32C +0ab10ff\n",
                              "digest CRC32C 00ab10ff \n", "digests CRC32C 00ab10ff\n" })
        EXPECT_FALSE (parseResumeRecord (start + line).has_value()) << line;
}

struct Unkept
{
    // Becomes the end of the test's name, so it must be unique and hold only characters GoogleTest
    // allows there.
    const char* label;
    ResumeRecord record;
};

class ResumeRecordNotKept : public ::testing::TestWithParam<Unkept> {};

// What could not be read back, or would not allow a resume, is never written.
TEST_P (ResumeRecordNotKept, WhenItCouldNotResume)
{
    EXPECT_FALSE (formatResumeRecord (GetParam().record).has_value());
}

// Each record has one spoiled field. A line break in the source would split its line in two, and
// the short digest has 3 bytes where SHA-256 has 32.
INSTANTIATE_TEST_SUITE_P (
    Records, ResumeRecordNotKept,
    ::testing::Values (Unkept { "WeakTag", { "a.run", "http://x/a.run", "W/\"1\"", 5, {} } },
                       Unkept { "NoTag", { "a.run", "http://x/a.run", "", 5, {} } },
                       Unkept { "NoTotal", { "a.run", "http://x/a.run", "\"1\"", 0, {} } },
                       Unkept { "NoName", { "", "http://x/a.run", "\"1\"", 5, {} } },
                       Unkept { "LineBreakInTheSource", { "a.run", "http://x/\na.run", "\"1\"", 5, {} } },
                       Unkept { "ShortDigest", { "a.run", "http://x/a.run", "\"1\"", 5, { DigestAlgorithm::sha256, "abc" } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

class ResumeRecordDamaged : public ::testing::TestWithParam<const char*> {};

TEST_P (ResumeRecordDamaged, IsNotRead)
{
    EXPECT_FALSE (parseResumeRecord (GetParam()).has_value()) << GetParam();
}

// Lines must come in a fixed order, each ended by a bare line feed, with nothing after the last
// known one. The total must be positive, without a leading zero, and fit 64 bits.
INSTANTIATE_TEST_SUITE_P (
    Texts, ResumeRecordDamaged,
    ::testing::Values ("",
                       "kestrune-piece 1\nname a.run\nsource s\netag \"1\"\ntotal 5",
                       "kestrune-piece 2\nname a.run\nsource s\netag \"1\"\ntotal 5\n",
                       "kestrune-piece 1\nname a.run\nsource s\netag W/\"1\"\ntotal 5\n",
                       "kestrune-piece 1\nname a.run\nsource s\netag \"1\"\ntotal 05\n",
                       "kestrune-piece 1\nname a.run\nsource s\netag \"1\"\ntotal -5\n",
                       "kestrune-piece 1\nname a.run\nsource s\netag \"1\"\ntotal 0\n",
                       "kestrune-piece 1\nname a.run\nsource s\netag \"1\"\ntotal 9999999999999999999\n",
                       "kestrune-piece 1\nname a.run\nsource s\netag \"1\"\ntotal 5\nmore 1\n",
                       "kestrune-piece 1\nsource s\nname a.run\netag \"1\"\ntotal 5\n",
                       "kestrune-piece 1\nname \nsource s\netag \"1\"\ntotal 5\n",
                       "kestrune-piece 1\r\nname a.run\nsource s\netag \"1\"\ntotal 5\n"));

TEST (EntityTag, OnlyAStrongOneMayAskForAPart)
{
    EXPECT_TRUE (isStrongEntityTag ("\"v1\""));
    EXPECT_TRUE (isStrongEntityTag ("\"\""));
    EXPECT_FALSE (isStrongEntityTag ("W/\"v1\""));
    EXPECT_FALSE (isStrongEntityTag ("v1"));
    EXPECT_FALSE (isStrongEntityTag ("\"v\"1\""));
    EXPECT_FALSE (isStrongEntityTag ("\"v 1\""));
    // One quote cannot serve as both the opening and the closing one.
    EXPECT_FALSE (isStrongEntityTag ("\""));
}

// Everything from the question mark or hash on is dropped, so links to one file that differ only
// in their signature share a source.
TEST (ResumeSource, IsTheLinkWithoutItsQuery)
{
    EXPECT_EQ (resumeSource ("https://cdn.example/files/a.run?Expires=1&Signature=2"), "https://cdn.example/files/a.run");
    EXPECT_EQ (resumeSource ("https://cdn.example/files/a.run#x"), "https://cdn.example/files/a.run");
    EXPECT_EQ (resumeSource ("https://cdn.example/files/a.run"), "https://cdn.example/files/a.run");
}
} // namespace
