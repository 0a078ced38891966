#include "theme/Appearance.h"

#include "theme/EmbeddedTypeface.h"

void setUpAppearance (CorvaneTheme& theme)
{
    theme.setDefaultSansSerifTypeface (loadEmbeddedTypeface());
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
}
