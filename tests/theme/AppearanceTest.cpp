/*
 * Runs setUpAppearance on a fresh CorvaneTheme for each test and checks what it leaves behind in
 * JUCE's global state. Width and outline of text in a plain juce::Font are compared with the
 * embedded font data opened directly as a reference.
 */
#include "resources/EmbeddedResources.h"
#include "theme/Appearance.h"
#include "theme/InPlaceTypeface.h"

#include <gtest/gtest.h>

namespace
{
// The application's own set-up, as initialise runs it: afterwards every font
// that names the default sans-serif face must come from the embedded font.
class AppearanceTest : public ::testing::Test
{
protected:
    AppearanceTest() { setUpAppearance (theme); }
    // The default look-and-feel is a global pointer to theme, so it is cleared here, before the
    // member is destroyed.
    ~AppearanceTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    CorvaneTheme theme;
};

TEST_F (AppearanceTest, ThemeBecomesTheDefaultLookAndFeel)
{
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &theme);
    EXPECT_EQ (&CorvaneTheme::current(), &theme);
}

TEST_F (AppearanceTest, DefaultSansSerifFontIsTheEmbeddedFace)
{
    const auto reference = plinth::InPlaceTypeface::open (embedded::fontFace().data, embedded::fontFace().size);
    ASSERT_NE (reference, nullptr);

    for (const auto* utf8 : { "Welcome to Kestrune", "ようこそ", "欢迎使用", "語" })
    {
        SCOPED_TRACE (utf8);
        const auto text = juce::String::fromUTF8 (utf8);
        const juce::Font font (32.0f);

        EXPECT_EQ (font.getTypefacePtr()->getName(), "Noto Sans CJK JP");
        // A typeface measures at height 1, so the reference width is multiplied by the font height
        // of 32.
        EXPECT_FLOAT_EQ (font.getStringWidthFloat (text), reference->getStringWidth (text) * 32.0f);
    }
}

TEST_F (AppearanceTest, CjkCharacterHasTheEmbeddedFacesOutline)
{
    const juce::Font font (17.0f);
    juce::GlyphArrangement drawn;
    drawn.addLineOfText (font, juce::String::fromUTF8 ("語"), 0.0f, 0.0f);

    juce::Path expected;
    const auto reference = plinth::InPlaceTypeface::open (embedded::fontFace().data, embedded::fontFace().size);
    // The glyph number passed here is the character code itself.
    ASSERT_TRUE (reference->getOutlineForGlyph ((int) juce::String::fromUTF8 ("語")[0], expected));

    ASSERT_EQ (drawn.getNumGlyphs(), 1);
    juce::Path outline;
    drawn.createPath (outline);
    // The reference outline has height 1 and is scaled to 17. Only the sizes are compared, since
    // the drawn glyph also carries a position.
    const auto scaled = expected.getBoundsTransformed (juce::AffineTransform::scale (font.getHorizontalScale() * 17.0f, 17.0f));
    EXPECT_NEAR (outline.getBounds().getWidth(), scaled.getWidth(), 0.01f);
    EXPECT_NEAR (outline.getBounds().getHeight(), scaled.getHeight(), 0.01f);
}
} // namespace
