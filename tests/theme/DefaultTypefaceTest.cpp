/*
 * Installs the embedded typeface as the default sans-serif face of a plain LookAndFeel_V4 and
 * checks that ordinary fonts resolve to it, measure with it and draw with it. The drawing test
 * compares rendered images pixel by pixel.
 */
#include "theme/EmbeddedTypeface.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Typefaces resolve through the default look-and-feel, so it is installed
// before this process measures any text.
class DefaultTypefaceTest : public ::testing::Test
{
protected:
    DefaultTypefaceTest()
    {
        lookAndFeel.setDefaultSansSerifTypeface (typeface);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    ~DefaultTypefaceTest() override
    {
        // Drops the global pointer before the lookAndFeel member it refers to is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Typeface::Ptr typeface = loadEmbeddedTypeface();
    juce::LookAndFeel_V4 lookAndFeel;
};

TEST_F (DefaultTypefaceTest, DefaultFontResolvesToEmbeddedTypeface)
{
    const juce::Font font (17.0f);

    // Compares pointers, so the font must use this very object and not another one of the same
    // name.
    EXPECT_EQ (font.getTypefacePtr(), typeface);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "Noto Sans CJK JP");
}

TEST_F (DefaultTypefaceTest, JapaneseTextIsMeasuredWithEmbeddedTypeface)
{
    const juce::Font font (17.0f);
    const auto text = juce::String::fromUTF8 ("日本語");

    const auto width = font.getStringWidthFloat (text);

    EXPECT_GT (width, 0.0f);
    EXPECT_FLOAT_EQ (width, typeface->getStringWidth (text) * 17.0f);
}

juce::Image render (const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 120, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (17.0f));
    g.drawText (text, image.getBounds(), juce::Justification::centred);
    return image;
}

// Expects images of equal size; the loops follow a.
int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

TEST_F (DefaultTypefaceTest, JapaneseTextIsDrawnWithRealGlyphs)
{
    const auto blank = juce::Image (juce::Image::ARGB, 120, 40, true);
    const auto japanese = render (juce::String::fromUTF8 ("日本語"));
    // Three copies of a private-use character match the length of the Japanese text, so the images
    // differ by glyph shape.
    const auto missingGlyphs = render (juce::String::repeatedString (juce::String::charToString (0x10fffd), 3));

    EXPECT_GT (countDifferentPixels (japanese, blank), 50);
    // Differing from blank is not enough, since placeholder boxes would do that too.
    EXPECT_GT (countDifferentPixels (japanese, missingGlyphs), 50);
}
} // namespace
