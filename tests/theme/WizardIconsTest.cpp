/*
 * Draws the wizard's icons into images and checks their colours. The globe and the spinner must
 * take the label text colour of whichever look-and-feel is the default while they are loaded, and
 * the logo must not. Each test therefore sets the colour first and loads the icons afterwards.
 */
#include "theme/CorvaneTheme.h"
#include "theme/WizardIcons.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Colours of the opaque pixels of the drawable drawn at its own size.
std::set<juce::uint32> opaqueColours (const juce::Drawable& drawable)
{
    const auto bounds = drawable.getDrawableBounds().getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g (image);
        // Moves the drawable's top left corner to the image's origin, since its bounds need not
        // start at zero.
        drawable.draw (g, 1.0f, juce::AffineTransform::translation (-bounds.toFloat().getPosition()));
    }

    std::set<juce::uint32> colours;

    // Pixels along smoothed edges are partly transparent and are skipped, so a one-colour icon
    // gives a set with one member.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                colours.insert (pixel.getARGB());

    return colours;
}

// The theme as the default look-and-feel, as the application installs it.
class WizardIconsTest : public ::testing::Test
{
protected:
    WizardIconsTest() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    // The default is reset before the theme member is destroyed, so JUCE is not left with a
    // pointer to a dead object.
    ~WizardIconsTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    CorvaneTheme theme;
};

TEST_F (WizardIconsTest, IconsTakeTheThemeTextColour)
{
    theme.setColour (juce::Label::textColourId, juce::Colour (0xFF123456));
    const auto icons = loadWizardIcons();

    for (const auto* icon : { icons.globe.get(), icons.spinner.get() })
    {
        ASSERT_NE (icon, nullptr);
        EXPECT_EQ (opaqueColours (*icon), std::set<juce::uint32> { 0xFF123456 });
    }

    ASSERT_NE (icons.logo, nullptr);
    EXPECT_EQ (opaqueColours (*icons.logo).count (0xFF123456), 0u);
}

TEST_F (WizardIconsTest, IconsTakeTheTextColourOfAnyDefaultLookAndFeel)
{
    juce::LookAndFeel_V4 plain;
    plain.setColour (juce::Label::textColourId, juce::Colour (0xFF654321));
    juce::LookAndFeel::setDefaultLookAndFeel (&plain);
    const auto icons = loadWizardIcons();
    // Put back before drawing, so the icon must have kept the colour it was loaded with, and
    // before the local look-and-feel goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);

    EXPECT_EQ (opaqueColours (*icons.globe), std::set<juce::uint32> { 0xFF654321 });
}
} // namespace
