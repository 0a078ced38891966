/*
 * Makes typefaces from the program's own font or from given bytes: each is opened as an
 * InPlaceTypeface and passed through wrapEmbeddedFace, which puts it behind a TypefaceCache.
 */
#include "theme/EmbeddedTypeface.h"

#include "resources/EmbeddedResources.h"
#include "theme/InPlaceTypeface.h"
#include "theme/TypefaceCache.h"

juce::Typeface::Ptr loadEmbeddedTypeface()
{
    return wrapEmbeddedFace (openEmbeddedFace());
}

juce::Typeface::Ptr openEmbeddedFace()
{
    const auto face = embedded::fontFace();
    return plinth::InPlaceTypeface::open (face.data, face.size);
}

juce::Typeface::Ptr wrapEmbeddedFace (juce::Typeface::Ptr openedFace)
{
    // TypefaceCache reads the name and style of its typeface while it is constructed, so null must
    // be replaced first.
    if (openedFace == nullptr)
        openedFace = juce::Font::getDefaultTypefaceForFont (juce::Font());

    return new plinth::TypefaceCache (openedFace);
}

juce::Typeface::Ptr createTypefaceOverFontData (const void* fontData, size_t fontSize)
{
    return wrapEmbeddedFace (plinth::InPlaceTypeface::open (fontData, fontSize));
}

juce::Typeface::Ptr createTypefaceFromFontData (const juce::MemoryBlock& fontData)
{
    return wrapEmbeddedFace (plinth::InPlaceTypeface::open (fontData));
}

