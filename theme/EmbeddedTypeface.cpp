#include "theme/EmbeddedTypeface.h"

juce::Typeface::Ptr loadEmbeddedTypeface()
{
    return juce::Font::getDefaultTypefaceForFont (juce::Font());
}
