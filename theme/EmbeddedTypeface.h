#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's own font, unpacked from the executable and wrapped in the
// caching typeface. Always returns a usable typeface.
juce::Typeface::Ptr loadEmbeddedTypeface();
