/*
 * Tests the way from the embedded zip archive to a usable typeface: joining the archive, inflating
 * its first entry, and creating a typeface wrapped in a TypefaceCache. Inflating has a direct
 * reader, which returns nothing for input it does not accept, and a ZipFile reader that
 * inflateFirstEntry falls back to. When neither yields a font, the result must still be a working
 * typeface, the default one. The tests build their damaged or unusual archives in memory from the
 * embedded one or with JUCE's zip writer.
 */
#include "theme/EmbeddedTypeface.h"
#include "theme/TypefaceCache.h"
#include "tools/fontarchive/EmbeddedFontArchive.h"
#include "tools/fontarchive/FontArchive.h"

#include <gtest/gtest.h>

namespace
{
// Size in bytes of the inflated font; it changes whenever the embedded font does.
constexpr size_t embeddedFontSize = 16467712;

// A character the font does not have: FreeType gives it the .notdef box.
constexpr juce::juce_wchar missingCharacter = 0x10fffd;

juce::Path outlineOf (juce::Typeface& typeface, int glyph)
{
    juce::Path path;
    EXPECT_TRUE (typeface.getOutlineForGlyph (glyph, path)) << glyph;
    return path;
}

// Builds an archive in memory. Level 0 stores the bytes as they are, higher levels deflate them.
// The builder takes ownership of the stream, which holds its own copy of content.
juce::MemoryBlock zipWithOneEntry (const juce::MemoryBlock& content, int compressionLevel)
{
    juce::ZipFile::Builder builder;
    // Zip dates start in 1980; an earlier time makes the writer shift a negative value.
    builder.addEntry (new juce::MemoryInputStream (content, true), compressionLevel, "entry", juce::Time (2022, 1, 2, 20, 42));

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

class EmbeddedTypefaceTest : public ::testing::Test
{
protected:
    static juce::MemoryBlock embeddedFont()
    {
        const auto archive = joinEmbeddedFontArchive();
        auto font = plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize());
        EXPECT_TRUE (font.has_value());
        // After the recorded failure an empty block is returned, so that the caller does not
        // dereference an empty optional.
        return font ? *font : juce::MemoryBlock();
    }

    static juce::String defaultTypefaceName()
    {
        return juce::Font::getDefaultTypefaceForFont (juce::Font())->getName();
    }
};

TEST_F (EmbeddedTypefaceTest, LoadsNotoSansCjkJpWrappedInCache)
{
    const auto typeface = loadEmbeddedTypeface();

    ASSERT_NE (dynamic_cast<plinth::TypefaceCache*> (typeface.get()), nullptr);
    EXPECT_EQ (typeface->getName(), "Noto Sans CJK JP");
    EXPECT_EQ (typeface->getStyle(), "Regular");
    EXPECT_GT (typeface->getAscent(), 0.5f);
    EXPECT_GT (typeface->getDescent(), 0.0f);
}

TEST_F (EmbeddedTypefaceTest, HasRealGlyphsForLatinKanaAndChinese)
{
    const auto typeface = loadEmbeddedTypeface();
    // The shape a missing character gets, kept to compare the real glyphs with.
    const auto notdef = outlineOf (*typeface, (int) missingCharacter);
    ASSERT_FALSE (notdef.isEmpty());

    for (const auto* utf8 : { "Next", "次へ", "下一步", "简体中文", "日本語" })
    {
        const auto text = juce::String::fromUTF8 (utf8);
        SCOPED_TRACE (utf8);

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (text, glyphs, offsets);

        ASSERT_EQ (glyphs.size(), text.length());
        EXPECT_GT (typeface->getStringWidth (text), 0.0f);
        // Offsets hold the start of each glyph and then the end of the last one, so the final
        // entry is the total width.
        EXPECT_FLOAT_EQ (offsets.getLast(), typeface->getStringWidth (text));

        for (auto glyph : glyphs)
        {
            EXPECT_NE (glyph, 0);
            const auto outline = outlineOf (*typeface, glyph);
            EXPECT_FALSE (outline.isEmpty()) << glyph;
            // A missing glyph would have the placeholder's bounds, although its outline is not
            // empty.
            EXPECT_NE (outline.getBounds(), notdef.getBounds()) << glyph;
        }
    }
}

TEST_F (EmbeddedTypefaceTest, EmbeddedArchiveInflatesAlikeBothWays)
{
    const auto archive = joinEmbeddedFontArchive();
    const auto direct = plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize());
    const auto withZipFile = plinth::inflateFirstEntryWithZipFile (archive);

    ASSERT_TRUE (direct.has_value());
    EXPECT_EQ (direct->getSize(), embeddedFontSize);
    EXPECT_TRUE (*direct == withZipFile);
}

// Offset of the first central directory header, read from the end record of
// an archive without a comment.
size_t centralDirectoryOffset (const juce::MemoryBlock& archive)
{
    // Without a comment the end record is the last 22 bytes of a zip, and the directory offset is
    // a little-endian 32-bit value at its byte 16.
    const auto* end = static_cast<const char*> (archive.getData()) + archive.getSize() - 22;
    return juce::ByteOrder::littleEndianInt (end + 16);
}

TEST_F (EmbeddedTypefaceTest, WrongChecksumIsLeftToZipFile)
{
    auto archive = joinEmbeddedFontArchive();
    // Byte 16 of a central directory header begins the CRC-32. The XOR with a non-zero value is
    // sure to change it, while the compressed data stays intact.
    archive[centralDirectoryOffset (archive) + 16] ^= 0x5a;

    EXPECT_FALSE (plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize()).has_value());
    // The fallback still delivers the full font, since only the stored checksum is wrong.
    EXPECT_EQ (plinth::inflateFirstEntry (archive).getSize(), embeddedFontSize);
}

TEST_F (EmbeddedTypefaceTest, StoredEntryIsReadThroughZipFile)
{
    const auto font = embeddedFont();
    const auto archive = zipWithOneEntry (font, 0);

    // The direct reader declines an entry that is not compressed, so the next two checks depend on
    // the fallback.
    EXPECT_FALSE (plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize()).has_value());
    EXPECT_TRUE (plinth::inflateFirstEntry (archive) == font);
    EXPECT_EQ (createTypefaceFromArchive (archive)->getName(), "Noto Sans CJK JP");
}

TEST_F (EmbeddedTypefaceTest, ArchiveMadeByOtherWriterIsReadDirectly)
{
    const juce::String text ("not a font, just text");
    juce::MemoryBlock content (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto archive = zipWithOneEntry (content, 6);

    const auto inflated = plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize());
    ASSERT_TRUE (inflated.has_value());
    EXPECT_TRUE (*inflated == content);
}

// A named recipe for one broken input. It receives the intact archive and the inflated font, and
// works on copies, so the cases cannot affect each other.
struct DamagedArchive
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& archive, const juce::MemoryBlock& font)> make;
};

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
juce::MemoryBlock garbage (size_t size)
{
    juce::MemoryBlock block (size);
    juce::Random random (42);

    for (size_t i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);

    return block;
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    return juce::MemoryBlock (block.getData(), count);
}

// count must not exceed the block's size, as the unsigned subtraction would wrap to a huge length.
juce::MemoryBlock withoutFirstBytes (const juce::MemoryBlock& block, size_t count)
{
    return juce::MemoryBlock (static_cast<const char*> (block.getData()) + count, block.getSize() - count);
}

const DamagedArchive damagedArchives[] = {
    { "empty", [] (auto&, auto&) { return juce::MemoryBlock(); } },
    { "garbage", [] (auto&, auto&) { return garbage (100000); } },
    { "only the end record",
      [] (auto& archive, auto&) { return withoutFirstBytes (archive, archive.getSize() - 22); } },
    { "first half", [] (auto& archive, auto&) { return firstBytes (archive, archive.getSize() / 2); } },
    { "last part missing", [] (auto& archive, auto&) { return firstBytes (archive, 3 * 3379200); } },
    { "first part missing", [] (auto& archive, auto&) { return withoutFirstBytes (archive, 3379200); } },
    { "compressed data overwritten",
      [] (auto& archive, auto&)
      {
          auto damaged = archive;
          const auto noise = garbage (4096);
          // Replaces bytes 5000000 to 5004095 and keeps the length, so the directory at the end
          // remains readable and the damage shows only on inflating.
          damaged.copyFrom (noise.getData(), 5000000, noise.getSize());
          return damaged;
      } },
    { "entry offsets pointing past the end",
      [] (auto& archive, auto&)
      {
          auto damaged = archive;
          const auto central = centralDirectoryOffset (archive);
          // In a central directory header these are the compressed size, the uncompressed size and
          // the offset of the local header. Each is four bytes wide and becomes 0xFFFFFFFF, far
          // beyond the archive.
          for (auto field : { 20, 24, 42 })
              for (int i = 0; i < 4; ++i)
                  damaged[central + (size_t) field + (size_t) i] = (char) 0xff;
          return damaged;
      } },
    { "entry that is not a font",
      [] (auto&, auto&) { return zipWithOneEntry (garbage (300000), 9); } },
    { "entry that is a truncated font",
      [] (auto&, auto& font) { return zipWithOneEntry (firstBytes (font, 4096), 1); } },
};

TEST_F (EmbeddedTypefaceTest, DamagedArchiveGivesDefaultTypeface)
{
    const auto archive = joinEmbeddedFontArchive();
    const auto font = embeddedFont();
    const auto expectedName = defaultTypefaceName();
    // An empty name would make the comparisons in the loop meaningless, so the test stops here.
    ASSERT_TRUE (expectedName.isNotEmpty());

    for (const auto& damaged : damagedArchives)
    {
        SCOPED_TRACE (damaged.name);
        const auto typeface = createTypefaceFromArchive (damaged.make (archive, font));

        // The fallback is wrapped in the cache like the embedded font, so callers get the same
        // kind of object either way.
        ASSERT_NE (dynamic_cast<plinth::TypefaceCache*> (typeface.get()), nullptr);
        EXPECT_EQ (typeface->getName(), expectedName);
        EXPECT_GT (typeface->getStringWidth ("Next"), 0.0f);
    }
}

TEST_F (EmbeddedTypefaceTest, FontBytesThatAreNoFontGiveDefaultTypeface)
{
    const auto expectedName = defaultTypefaceName();

    // Covers no bytes at all, a single byte, and a block large enough to be a font by its size
    // alone.
    for (const auto& bytes : { juce::MemoryBlock(), garbage (1), garbage (65536) })
        EXPECT_EQ (createTypefaceFromFontData (bytes)->getName(), expectedName);
}
} // namespace
