/*
 * Builds small zip archives in memory and checks how the font archive readers treat them.
 * Well-formed ones must come back from the direct reader unchanged, and each damaged one must be
 * refused by it. A case starts from a good archive, changes it at an offset counted from the start
 * of one of its three records, and hands the bytes over; the fallback reader gets the damaged
 * archives too and must get through them.
 */
#include "tools/fontarchive/FontArchive.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
// A one-entry zip written field by field, so that a case can damage exactly
// one field and leave every other one consistent.
struct CraftedZip
{
    std::vector<juce::uint8> bytes;
    // Offsets of the local header, the central directory header and the end record within the
    // bytes. Damage is addressed as one of these plus the field's place in that record.
    size_t local = 0;
    size_t central = 0;
    size_t end = 0;

    // Overwrites two bytes in place, low byte first as zip requires; the position must already
    // exist.
    void put16 (size_t at, juce::uint32 value)
    {
        bytes[at] = (juce::uint8) value;
        bytes[at + 1] = (juce::uint8) (value >> 8);
    }

    // The low half goes first: 0x04034b50 is stored as 50 4b 03 04.
    void put32 (size_t at, juce::uint32 value)
    {
        put16 (at, value & 0xffff);
        put16 (at + 2, value >> 16);
    }

    juce::uint32 get32 (size_t at) const
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + at);
    }
};

void append16 (std::vector<juce::uint8>& out, juce::uint32 value)
{
    out.push_back ((juce::uint8) value);
    out.push_back ((juce::uint8) (value >> 8));
}

void append32 (std::vector<juce::uint8>& out, juce::uint32 value)
{
    append16 (out, value & 0xffff);
    append16 (out, value >> 16);
}

// Gives a raw deflate stream without a zlib header, the form that zip method 8 stores.
std::vector<juce::uint8> deflated (const std::string& content)
{
    const std::unique_ptr<libdeflate_compressor, void (*) (libdeflate_compressor*)>
        compressor (libdeflate_alloc_compressor (6), libdeflate_free_compressor);
    // The buffer starts at the worst-case size and is then cut to the number of bytes actually
    // written.
    std::vector<juce::uint8> out (libdeflate_deflate_compress_bound (compressor.get(), content.size()));
    out.resize (libdeflate_deflate_compress (compressor.get(), content.data(), content.size(), out.data(), out.size()));
    return out;
}

// Writes the local header, name, extra field, data, central header and end record in that order,
// noting where each record starts. The extra field's length goes into the local header only; the
// central header says zero, so a reader that used the central value would start the data too
// early.
CraftedZip craftZip (const std::string& content, const std::string& localExtra = {}, const std::string& comment = {})
{
    // The name is 25 bytes long, a length that one of the damage cases below counts on.
    const std::string name = "NotoSansCJKjp-Regular.otf";
    const auto data = deflated (content);
    const auto crc = (juce::uint32) libdeflate_crc32 (0, content.data(), content.size());

    CraftedZip zip;
    auto& out = zip.bytes;
    const auto appendText = [&out] (const std::string& text) { out.insert (out.end(), text.begin(), text.end()); };

    zip.local = out.size();
    append32 (out, 0x04034b50);
    // Version needed, flags, method 8 for deflate, time and date.
    for (juce::uint32 field : { 20u, 0u, 8u, 0u, 0u })
        append16 (out, field);
    append32 (out, crc);
    append32 (out, (juce::uint32) data.size());
    append32 (out, (juce::uint32) content.size());
    append16 (out, (juce::uint32) name.size());
    append16 (out, (juce::uint32) localExtra.size());
    appendText (name);
    appendText (localExtra);
    out.insert (out.end(), data.begin(), data.end());

    zip.central = out.size();
    append32 (out, 0x02014b50);
    // Version made by and version needed, then flags, method, time and date as in the local
    // header.
    for (juce::uint32 field : { 20u, 20u, 0u, 8u, 0u, 0u })
        append16 (out, field);
    append32 (out, crc);
    append32 (out, (juce::uint32) data.size());
    append32 (out, (juce::uint32) content.size());
    append16 (out, (juce::uint32) name.size());
    // Lengths of the extra field and comment, disk number and internal attributes; the external
    // attributes follow as four bytes.
    for (juce::uint32 field : { 0u, 0u, 0u, 0u })
        append16 (out, field);
    append32 (out, 0);
    append32 (out, (juce::uint32) zip.local);
    appendText (name);

    zip.end = out.size();
    append32 (out, 0x06054b50);
    // Two disk numbers, then the entry count for this disk and the total count, both 1.
    for (juce::uint32 field : { 0u, 0u, 1u, 1u })
        append16 (out, field);
    append32 (out, (juce::uint32) (zip.end - zip.central));
    append32 (out, (juce::uint32) zip.central);
    append16 (out, (juce::uint32) comment.size());
    appendText (comment);
    return zip;
}

// Starts with the OpenType signature for fonts with CFF outlines and goes on with digits and
// commas. There is no zero byte in it, so the comparison as a string covers the whole content.
const std::string fontLikeContent = [] {
    std::string text = "OTTO";
    for (int i = 0; i < 2000; ++i)
        text += std::to_string (i * 7919 % 1000) + ",";
    return text;
}();

std::optional<juce::MemoryBlock> inflateDirectly (const CraftedZip& zip)
{
    // An exact-size heap copy, so a read past the archive's end is a read past the block.
    juce::MemoryBlock archive (zip.bytes.data(), zip.bytes.size());
    return plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize());
}

TEST (FontArchive, WellFormedArchivesInflate)
{
    // The comment moves the end record away from the archive's last 22 bytes, so it has to be
    // searched for. The extra field has a two-byte id, a length of 4 and four data bytes; its
    // string is given the explicit size 8 because it contains a zero byte.
    const CraftedZip archives[] = {
        craftZip (fontLikeContent),
        craftZip (fontLikeContent, "", "a comment after the directory"),
        // Only the local header has an extra field: the data starts after it.
        craftZip (fontLikeContent, std::string ("\x75\x70\x04\x00" "abcd", 8)),
    };

    for (const auto& zip : archives)
    {
        const auto content = inflateDirectly (zip);
        ASSERT_TRUE (content.has_value());
        EXPECT_EQ (content->toString().toStdString(), fontLikeContent);
    }
}

struct Damage
{
    const char* name;
    std::function<void (CraftedZip&)> apply;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// object's raw bytes.
void PrintTo (const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

class DamagedFontArchive : public ::testing::TestWithParam<Damage> {};

// Each archive breaks one rule and keeps every other field consistent, so each
// check of the reader is the only thing between it and a wrong result (or a
// read outside the archive).
TEST_P (DamagedFontArchive, IsRefusedByTheDirectReader)
{
    auto zip = craftZip (fontLikeContent);
    GetParam().apply (zip);

    EXPECT_FALSE (inflateDirectly (zip).has_value());

    // The fallback reader must survive it too.
    plinth::inflateFirstEntry (juce::MemoryBlock (zip.bytes.data(), zip.bytes.size()));
}

// In the central header, offset 8 holds the flags, 10 the method, 16 the checksum, 20 and 24 the
// compressed and full sizes, and 42 the local header's offset. In the end record, 10 holds the
// entry count and 16 the directory's offset. Deflate expands by at most about 1032 to 1, so a full
// size of 1033 times the compressed size is impossible. The last argument turns the case names
// into test names, which must be alphanumeric.
INSTANTIATE_TEST_SUITE_P (
    Archives, DamagedFontArchive,
    ::testing::Values (
        // The recorded compressed size runs past the archive's end; the deflate
        // stream itself is whole, so only the bounds check stops the inflater
        // from being handed bytes beyond the buffer.
        Damage { "CompressedSizePastTheEnd", [] (CraftedZip& z) { z.put32 (z.central + 20, (juce::uint32) z.bytes.size()); } },
        Damage { "CompressedSizeOneTooLarge", [] (CraftedZip& z)
                 {
                     // An end record without a comment is 22 bytes, so the length stays as it is.
                     // Taking 30 bytes of local header and 25 of name from it gives all the bytes
                     // after the data's start, and one more runs just past the end.
                     z.bytes.resize (z.end + 22);
                     z.put32 (z.central + 20, (juce::uint32) (z.bytes.size() - z.local - 30 - 25 + 1));
                 } },
        Damage { "Encrypted", [] (CraftedZip& z) { z.put16 (z.central + 8, 1); } },
        Damage { "StoredMethod", [] (CraftedZip& z) { z.put16 (z.central + 10, 0); } },
        Damage { "WrongChecksum", [] (CraftedZip& z) { z.put32 (z.central + 16, z.get32 (z.central + 16) ^ 1); } },
        Damage { "UncompressedSizeOneLarger", [] (CraftedZip& z) { z.put32 (z.central + 24, z.get32 (z.central + 24) + 1); } },
        Damage { "UncompressedSizeOneSmaller", [] (CraftedZip& z) { z.put32 (z.central + 24, z.get32 (z.central + 24) - 1); } },
        Damage { "UncompressedSizeBeyondDeflateRatio", [] (CraftedZip& z) { z.put32 (z.central + 24, z.get32 (z.central + 20) * 1033); } },
        Damage { "UncompressedSizeAboveLimit", [] (CraftedZip& z) { z.put32 (z.central + 24, 0xffffffff); } },
        Damage { "CompressedDataCut", [] (CraftedZip& z) { z.put32 (z.central + 20, z.get32 (z.central + 20) - 8); } },
        Damage { "LocalSignature", [] (CraftedZip& z) { z.put32 (z.local, 0x04034b51); } },
        Damage { "LocalHeaderPastTheEnd", [] (CraftedZip& z) { z.put32 (z.central + 42, (juce::uint32) z.bytes.size() - 10); } },
        Damage { "CentralSignature", [] (CraftedZip& z) { z.put32 (z.central, 0x02014b51); } },
        Damage { "CentralDirectoryPastTheEnd", [] (CraftedZip& z) { z.put32 (z.end + 16, (juce::uint32) z.bytes.size() - 20); } },
        Damage { "NoEntries", [] (CraftedZip& z) { z.put16 (z.end + 10, 0); } },
        Damage { "NoEndRecord", [] (CraftedZip& z) { z.put32 (z.end, 0x06054b51); } },
        Damage { "EndRecordCut", [] (CraftedZip& z) { z.bytes.resize (z.end + 21); } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (FontArchive, EmptyEntryIsRefused)
{
    // The archive itself is well formed; an entry of zero bytes is refused all the same.
    EXPECT_FALSE (inflateDirectly (craftZip ("")).has_value());
}

TEST (FontArchive, NothingAtAllIsRefused)
{
    EXPECT_FALSE (plinth::inflateFirstEntryDirectly (nullptr, 0).has_value());
    // The fallback reader reports failure with an empty block rather than an empty optional.
    EXPECT_EQ (plinth::inflateFirstEntry ({}).getSize(), 0u);
}
} // namespace
