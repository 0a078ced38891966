/*
 * Checks which answers a caching typeface keeps and which it fetches again. The fixture puts the
 * cache in front of a counting primary, so a call counter that stays still proves a hit and one
 * that rises proves a miss. Widths, glyph positions and successful outlines are kept; failed
 * outlines and edge tables are asked for each time. Text keys are compared exactly, and a full
 * width cache drops the least recently used text.
 */
#include "theme/TypefaceCache.h"

#include <gtest/gtest.h>

namespace
{
// A primary typeface that answers from the text's bytes and counts how often
// it is asked.
class CountingTypeface : public juce::Typeface
{
public:
    // Glyph number for which the primary reports failure, to tell failed outlines from successful
    // ones.
    static constexpr int glyphWithoutOutline = 99;

    CountingTypeface() : juce::Typeface ("Counting Sans", "Oblique") {}

    // The fixed answers differ from one another, so a metric forwarded to the wrong method would
    // show up in the test.
    bool isSuitableForFont (const juce::Font&) const override { return false; }
    float getAscent() const override { return 0.75f; }
    float getDescent() const override { return 0.25f; }
    float getHeightToPointsFactor() const override { return 0.5f; }
    bool isHinted() const override { return true; }

    float getStringWidth (const juce::String& text) override
    {
        ++widthCalls;
        // Half a unit for each UTF-8 byte: "Next" has four bytes and measures 2.0.
        return 0.5f * (float) text.getNumBytesAsUTF8();
    }

    // Appends without clearing, so whatever the arrays already hold stays in front. There is one
    // offset more than there are glyphs: two characters give the offsets 0, 1, 2, and empty text
    // gives no glyph and the single offset 0.
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        ++positionCalls;
        xOffsets.add (0.0f);

        for (auto t = text.getCharPointer(); ! t.isEmpty();)
        {
            glyphs.add ((int) t.getAndAdvance());
            xOffsets.add ((float) glyphs.size());
        }
    }

    // The path is left untouched on failure. Otherwise the glyph number becomes the rectangle's
    // width, so an outline stored under the wrong number would have the wrong bounds.
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        ++outlineCalls;

        if (glyphNumber == glyphWithoutOutline)
            return false;

        path.addRectangle (0.0f, 0.0f, (float) glyphNumber, 1.0f);
        return true;
    }

    // Each call allocates a new table, which the caller must delete.
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&, float) override
    {
        ++edgeTableCalls;
        return new juce::EdgeTable (juce::Rectangle<int> (0, 0, glyphNumber, 1));
    }

    int widthCalls = 0;
    int positionCalls = 0;
    int outlineCalls = 0;
    int edgeTableCalls = 0;
};

class TypefaceCacheTest : public ::testing::Test
{
protected:
    // Declared before the cache, whose initialiser needs it. Keeping a typed pointer here lets the
    // tests read the counters behind the cache.
    juce::ReferenceCountedObjectPtr<CountingTypeface> primary { new CountingTypeface() };
    plinth::TypefaceCache::Ptr cache { new plinth::TypefaceCache (primary) };
};

TEST_F (TypefaceCacheTest, TakesNameAndStyleOfPrimaryAndForwardsMetrics)
{
    EXPECT_EQ (cache->getName(), "Counting Sans");
    EXPECT_EQ (cache->getStyle(), "Oblique");
    EXPECT_EQ (cache->getAscent(), 0.75f);
    EXPECT_EQ (cache->getDescent(), 0.25f);
    EXPECT_EQ (cache->getHeightToPointsFactor(), 0.5f);
    EXPECT_TRUE (cache->isHinted());
    EXPECT_FALSE (cache->isSuitableForFont (juce::Font()));
}

TEST_F (TypefaceCacheTest, SecondWidthOfTextComesFromCache)
{
    const auto first = cache->getStringWidth ("Next");
    const auto second = cache->getStringWidth ("Next");

    EXPECT_EQ (first, 2.0f);
    EXPECT_EQ (second, first);
    EXPECT_EQ (primary->widthCalls, 1);
}

TEST_F (TypefaceCacheTest, EmptyTextIsCachedToo)
{
    // An empty text must count as a stored key, not as an empty slot: asking twice for each kind
    // of answer reaches the primary once for each.
    cache->getStringWidth ({});
    cache->getStringWidth ({});

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    cache->getGlyphPositions ({}, glyphs, offsets);
    cache->getGlyphPositions ({}, glyphs, offsets);

    EXPECT_EQ (primary->widthCalls, 1);
    EXPECT_EQ (primary->positionCalls, 1);
}

TEST_F (TypefaceCacheTest, SecondGlyphPositionsOfTextComeFromCacheAndReplaceCallersArrays)
{
    const auto text = juce::String::fromUTF8 ("次へ");
    // The second pair of arrays starts with leftovers, so a cached answer that was appended
    // instead of replacing them would fail the comparison.
    juce::Array<int> firstGlyphs, secondGlyphs { 7, 7, 7 };
    juce::Array<float> firstOffsets, secondOffsets { 9.0f };

    cache->getGlyphPositions (text, firstGlyphs, firstOffsets);
    cache->getGlyphPositions (text, secondGlyphs, secondOffsets);

    EXPECT_EQ (primary->positionCalls, 1);
    EXPECT_EQ (firstGlyphs, (juce::Array<int> { 0x6b21, 0x3078 }));
    EXPECT_EQ (firstOffsets, (juce::Array<float> { 0.0f, 1.0f, 2.0f }));
    EXPECT_EQ (secondGlyphs, firstGlyphs);
    EXPECT_EQ (secondOffsets, firstOffsets);
}

TEST_F (TypefaceCacheTest, ComposedAndDecomposedTextsAreDifferentKeys)
{
    // Both texts display as the same word, but the first has four characters in five bytes and the
    // second five characters in six bytes. The primary therefore gives widths of 2.5 and 3.0, and
    // a cache that treated them as equal would return the first answer for both.
    const auto composed = juce::String::fromUTF8 ("caf\xc3\xa9");
    const auto decomposed = juce::String::fromUTF8 ("cafe\xcc\x81");

    const auto composedWidth = cache->getStringWidth (composed);
    const auto decomposedWidth = cache->getStringWidth (decomposed);

    juce::Array<int> composedGlyphs, decomposedGlyphs;
    juce::Array<float> composedOffsets, decomposedOffsets;
    cache->getGlyphPositions (composed, composedGlyphs, composedOffsets);
    cache->getGlyphPositions (decomposed, decomposedGlyphs, decomposedOffsets);

    EXPECT_EQ (primary->widthCalls, 2);
    EXPECT_EQ (primary->positionCalls, 2);
    EXPECT_NE (composedWidth, decomposedWidth);
    EXPECT_NE (composedGlyphs, decomposedGlyphs);
}

TEST_F (TypefaceCacheTest, TextKeysAreCaseSensitive)
{
    cache->getStringWidth ("next");
    cache->getStringWidth ("Next");

    EXPECT_EQ (primary->widthCalls, 2);
}

TEST_F (TypefaceCacheTest, FullWidthCacheEvictsLeastRecentlyUsedText)
{
    const auto textFor = [] (int i) { return "text " + juce::String (i); };

    // Fills the width cache exactly, one miss for each text, with text 0 as the oldest.
    for (int i = 0; i < (int) plinth::TypefaceCache::widthCapacity; ++i)
        cache->getStringWidth (textFor (i));

    // A hit that makes text 0 the most recent and text 1 the oldest, so the extra text after it
    // evicts text 1. The calls so far are the capacity plus that one extra miss.
    cache->getStringWidth (textFor (0));
    cache->getStringWidth ("one more");
    ASSERT_EQ (primary->widthCalls, (int) plinth::TypefaceCache::widthCapacity + 1);

    // Still held, so the count does not move; text 1 is gone and costs one more call.
    cache->getStringWidth (textFor (0));
    EXPECT_EQ (primary->widthCalls, (int) plinth::TypefaceCache::widthCapacity + 1);

    cache->getStringWidth (textFor (1));
    EXPECT_EQ (primary->widthCalls, (int) plinth::TypefaceCache::widthCapacity + 2);
}

TEST_F (TypefaceCacheTest, SuccessfulOutlineIsAskedOnce)
{
    juce::Path first, second;

    ASSERT_TRUE (cache->getOutlineForGlyph (5, first));
    ASSERT_TRUE (cache->getOutlineForGlyph (5, second));

    EXPECT_EQ (primary->outlineCalls, 1);
    EXPECT_EQ (second, first);
    EXPECT_EQ (second.getBounds(), (juce::Rectangle<float> (0.0f, 0.0f, 5.0f, 1.0f)));
}

TEST_F (TypefaceCacheTest, FailedOutlineIsAskedAgain)
{
    juce::Path path;

    // A failure is not remembered, so both calls have to reach the primary.
    EXPECT_FALSE (cache->getOutlineForGlyph (CountingTypeface::glyphWithoutOutline, path));
    EXPECT_FALSE (cache->getOutlineForGlyph (CountingTypeface::glyphWithoutOutline, path));

    EXPECT_EQ (primary->outlineCalls, 2);
}

TEST_F (TypefaceCacheTest, EdgeTablesAlwaysComeFromPrimary)
{
    juce::Path outline;
    // The outline is cached beforehand to show that edge tables are neither built from it nor make
    // the cache ask for it again: the outline count stays at 1.
    cache->getOutlineForGlyph (3, outline);

    for (int i = 0; i < 2; ++i)
    {
        // The pointer owns the table returned by the cache and deletes it at the end of each
        // round.
        std::unique_ptr<juce::EdgeTable> table (cache->getEdgeTableForGlyph (3, {}, 12.0f));
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->getMaximumBounds(), (juce::Rectangle<int> (0, 0, 3, 1)));
    }

    EXPECT_EQ (primary->edgeTableCalls, 2);
    EXPECT_EQ (primary->outlineCalls, 1);
}

TEST_F (TypefaceCacheTest, ReleasesPrimaryWithItself)
{
    // Only the difference is checked, so the test does not depend on how many references the
    // fixture itself holds.
    const auto countWithCache = primary->getReferenceCount();

    // Drops the fixture's reference to the cache, which destroys it and must give back its hold on
    // the primary.
    cache = nullptr;

    EXPECT_EQ (primary->getReferenceCount(), countWithCache - 1);
}
} // namespace
