/*
 * Checks that the embedded font can be used from its own bytes. The bytes are first tied to the
 * font archive and the loader to a cache around an in-place typeface. Names, metrics, glyphs and
 * outlines are then compared with JUCE's own typeface, and the last tests open bytes that are no
 * font and wipe a buffer after handing it over.
 */
#include "resources/EmbeddedResources.h"
#include "theme/EmbeddedTypeface.h"
#include "theme/InPlaceTypeface.h"
#include "theme/TypefaceCache.h"
#include "tools/fontarchive/EmbeddedFontArchive.h"
#include "tools/fontarchive/FontArchive.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock embeddedFace()
{
    return { embedded::fontFace().data, embedded::fontFace().size };
}

TEST (InPlaceTypefaceTest, EmbeddedFaceIsTheArchivesFont)
{
    const auto unpacked = plinth::inflateFirstEntry (joinEmbeddedFontArchive());

    // Asserting the size first ends the test on a wrong length, before the contents are compared.
    ASSERT_EQ (unpacked.getSize(), 16467712u);
    EXPECT_TRUE (unpacked == embeddedFace());
}

TEST (InPlaceTypefaceTest, LoadedTypefaceReadsTheEmbeddedFace)
{
    const auto typeface = loadEmbeddedTypeface();
    auto* cache = dynamic_cast<plinth::TypefaceCache*> (typeface.get());

    ASSERT_NE (cache, nullptr);
    EXPECT_NE (dynamic_cast<plinth::InPlaceTypeface*> (&cache->getPrimary()), nullptr);
    EXPECT_EQ (typeface->getName(), "Noto Sans CJK JP");
}

// The typeface must measure and draw exactly as JUCE's own typeface over the
// same bytes, which the program used before.
TEST (InPlaceTypefaceTest, MatchesJucesTypefaceFromTheSameBytes)
{
    const auto face = embedded::fontFace();
    const auto ours = plinth::InPlaceTypeface::open (face.data, face.size);
    const auto juces = juce::Typeface::createSystemTypefaceFor (face.data, face.size);
    ASSERT_NE (ours, nullptr);

    EXPECT_EQ (ours->getName(), juces->getName());
    EXPECT_EQ (ours->getStyle(), juces->getStyle());
    EXPECT_FLOAT_EQ (ours->getAscent(), juces->getAscent());
    EXPECT_FLOAT_EQ (ours->getDescent(), juces->getDescent());

    // The samples mix plain Latin, kerning pairs and ligature candidates, Japanese, Chinese,
    // full-width forms with an ideographic space, and a private-use character that takes four
    // bytes in UTF-8.
    for (const auto* utf8 : { "Welcome to Kestrune", "AVAWAY fi ff", "次へ、戻る", "下一步", "Ｑ＆Ａ　！", "\xf4\x8f\xbf\xbd" })
    {
        SCOPED_TRACE (utf8);
        const auto text = juce::String::fromUTF8 (utf8);
        EXPECT_FLOAT_EQ (ours->getStringWidth (text), juces->getStringWidth (text));

        juce::Array<int> ourGlyphs, theirGlyphs;
        juce::Array<float> ourOffsets, theirOffsets;
        ours->getGlyphPositions (text, ourGlyphs, ourOffsets);
        juces->getGlyphPositions (text, theirGlyphs, theirOffsets);
        // The loop below asks both typefaces for the same glyph numbers, which makes sense only if
        // the two arrays agree, so a mismatch stops here.
        ASSERT_EQ (ourGlyphs, theirGlyphs);
        EXPECT_EQ (ourOffsets, theirOffsets);

        for (auto glyph : ourGlyphs)
        {
            juce::Path ourPath, theirPath;
            EXPECT_EQ (ours->getOutlineForGlyph (glyph, ourPath), juces->getOutlineForGlyph (glyph, theirPath));
            EXPECT_EQ (ourPath.toString(), theirPath.toString()) << glyph;
        }
    }
}

TEST (InPlaceTypefaceTest, BytesThatAreNoFontOpenNothing)
{
    const auto face = embeddedFace();
    // The first 4096 bytes keep the font's real beginning, so a check of the signature alone would
    // not be enough to refuse them.
    const juce::MemoryBlock truncated (face.getData(), 4096);
    juce::MemoryBlock zeros (65536, true);

    EXPECT_EQ (plinth::InPlaceTypeface::open (nullptr, 0), nullptr);
    EXPECT_EQ (plinth::InPlaceTypeface::open (zeros.getData(), zeros.getSize()), nullptr);
    EXPECT_EQ (plinth::InPlaceTypeface::open (truncated), nullptr);
}

TEST (InPlaceTypefaceTest, OwnedBytesOutliveTheCaller)
{
    juce::Typeface::Ptr typeface;
    {
        auto copy = embeddedFace();
        typeface = createTypefaceFromFontData (copy);
        // Wiping the caller's block before anything is read from the typeface shows that it kept
        // bytes of its own.
        copy.fillWith (0);
    }

    juce::Path outline;
    EXPECT_EQ (typeface->getName(), "Noto Sans CJK JP");
    EXPECT_TRUE (typeface->getOutlineForGlyph ((int) juce::String::fromUTF8 ("語")[0], outline));
    EXPECT_FALSE (outline.isEmpty());
}
} // namespace
