#include "theme/EmbeddedTypeface.h"

#include "resources/EmbeddedResources.h"
#include "theme/FontArchive.h"
#include "theme/InPlaceTypeface.h"
#include "theme/TypefaceCache.h"

namespace
{
juce::Typeface::Ptr wrapOrFallBack (juce::Typeface::Ptr typeface)
{
    if (typeface == nullptr)
        typeface = juce::Font::getDefaultTypefaceForFont (juce::Font());

    return new plinth::TypefaceCache (typeface);
}
} // namespace

juce::Typeface::Ptr loadEmbeddedTypeface()
{
    const auto face = embedded::fontFace();
    return createTypefaceOverFontData (face.data, face.size);
}

juce::Typeface::Ptr createTypefaceOverFontData (const void* fontData, size_t fontSize)
{
    return wrapOrFallBack (plinth::InPlaceTypeface::open (fontData, fontSize));
}

juce::Typeface::Ptr createTypefaceFromFontData (const juce::MemoryBlock& fontData)
{
    return wrapOrFallBack (plinth::InPlaceTypeface::open (fontData));
}

juce::Typeface::Ptr createTypefaceFromArchive (juce::MemoryBlock archive)
{
    return wrapOrFallBack (plinth::InPlaceTypeface::open (plinth::inflateFirstEntry (std::move (archive))));
}
