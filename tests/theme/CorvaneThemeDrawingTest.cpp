/*
 * Calls the theme's drawing and sizing methods directly, without showing a window, and checks the
 * returned fonts and sizes or the pixels of an in-memory image. Drawing tests start from a
 * transparent image, so a pixel that is not zero was put there by the theme.
 */
#include "theme/CorvaneTheme.h"

#include <gtest/gtest.h>

namespace
{
juce::Image blankImage (int width, int height)
{
    // The last argument clears the image; without it the pixels could start with arbitrary
    // content.
    return { juce::Image::ARGB, width, height, true };
}

juce::uint32 pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// Loops over the size of a, so both images must have the same dimensions.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Strongest coverage in the 3x3 block around a point, so that anti-aliased
// one-pixel strokes are found wherever they fall.
juce::uint8 strongestAlphaNear (const juce::Image& image, juce::Point<float> p)
{
    juce::uint8 best = 0;
    const auto centre = p.toInt();

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = juce::jmax (best, image.getPixelAt (centre.x + dx, centre.y + dy).getAlpha());

    return best;
}

class CorvaneThemeDrawing : public ::testing::Test
{
protected:
    CorvaneTheme theme;
};
} // namespace

TEST_F (CorvaneThemeDrawing, LabelFontIsAtLeast17)
{
    // 12 is raised to the minimum of 17, while 32 is already above it and stays.
    juce::Label label;

    label.setFont (juce::Font (12.0f));
    EXPECT_FLOAT_EQ (theme.getLabelFont (label).getHeight(), 17.0f);

    label.setFont (juce::Font (32.0f));
    EXPECT_FLOAT_EQ (theme.getLabelFont (label).getHeight(), 32.0f);
}

TEST_F (CorvaneThemeDrawing, TextButtonFontFollowsButtonHeightUpTo17)
{
    juce::TextButton button;

    // At height 20 the font is 16, four fifths of the button; the same share of 40 would be 32, so
    // the limit of 17 applies.
    const auto small = theme.getTextButtonFont (button, 20);
    EXPECT_FLOAT_EQ (small.getHeight(), 16.0f);
    EXPECT_EQ (small.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (small.getStyleFlags(), (int) juce::Font::plain);

    EXPECT_FLOAT_EQ (theme.getTextButtonFont (button, 40).getHeight(), 17.0f);
}

TEST_F (CorvaneThemeDrawing, PopupSeparatorIsATenthOfTheItemHeight)
{
    int width = 0, height = 0;

    // A tenth of 25 is cut to the whole number 2.
    theme.getIdealPopupMenuItemSize ({}, true, 25, width, height);
    EXPECT_EQ (height, 2);
    EXPECT_EQ (width, 50);

    // With no standard height given, the separator falls back to a fixed 10.
    theme.getIdealPopupMenuItemSize ({}, true, 0, width, height);
    EXPECT_EQ (height, 10);
}

TEST_F (CorvaneThemeDrawing, PopupSeparatorIsOneDarkLine)
{
    auto image = blankImage (100, 10);
    juce::Graphics g (image);
    theme.drawPopupMenuItem (g, { 0, 0, 100, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);

    EXPECT_EQ (pixel (image, 50, 4), 0xFF2D2D2Du);
    EXPECT_EQ (pixel (image, 50, 3), 0u);
    EXPECT_EQ (pixel (image, 50, 5), 0u);
    // The line is inset, so it does not reach the item's left edge.
    EXPECT_EQ (pixel (image, 2, 4), 0u);
}

TEST_F (CorvaneThemeDrawing, TickedItemWithoutIconDrawsTwoStrokes)
{
    // A 200x26 item: the icon area is 18 wide at x 6, rows 1 to 24;
    // the tick box is (5, 5, 18, 16).
    const juce::Rectangle<float> box (5.0f, 5.0f, 18.0f, 16.0f);
    auto image = blankImage (200, 26);
    juce::Graphics g (image);
    theme.drawPopupMenuItem (g, { 0, 0, 200, 26 }, false, true, false, true, false, {}, {}, nullptr, nullptr);

    // Ends, corner and middles of both strokes carry ink; the filled tick shape
    // would leave the first stroke's start empty.
    for (auto [fx, fy] : { std::pair { 0.2f, 0.5f }, { 0.3f, 0.65f }, { 0.4f, 0.8f }, { 0.6f, 0.5f }, { 0.8f, 0.2f } })
        EXPECT_GT (strongestAlphaNear (image, box.getRelativePoint (fx, fy)), 0x60) << fx << ", " << fy;

    // Points beside the strokes, inside the same box, must stay fully empty.
    for (auto [fx, fy] : { std::pair { 0.75f, 0.85f }, { 0.2f, 0.15f } })
        EXPECT_EQ (strongestAlphaNear (image, box.getRelativePoint (fx, fy)), 0) << fx << ", " << fy;
}

TEST_F (CorvaneThemeDrawing, TickedItemWithIconDrawsOnlyTheIcon)
{
    juce::DrawableRectangle icon;
    icon.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 6.0f, 6.0f)));
    icon.setFill (juce::Colours::red);

    const auto draw = [&] (bool ticked)
    {
        auto image = blankImage (200, 26);
        juce::Graphics g (image);
        theme.drawPopupMenuItem (g, { 0, 0, 200, 26 }, false, true, false, ticked, false, {}, {}, &icon, nullptr);
        return image;
    };

    const auto ticked = draw (true);
    // The middle of the icon area: 6 + 18 / 2 is 15 across, and 26 / 2 is 13 down.
    EXPECT_EQ (pixel (ticked, 15, 13), 0xFFFF0000u);
    // With an icon present, the ticked flag must not change a single pixel.
    EXPECT_TRUE (sameImages (ticked, draw (false)));
}
