#include "theme/EmbeddedTypeface.h"

#include "resources/EmbeddedResources.h"
#include "theme/FontArchive.h"
#include "theme/TypefaceCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// JUCE's typeface creation from memory dereferences the face without checking
// that FreeType opened it, and assumes a character map; bytes that are not a
// font crash it. So the bytes are first opened with FreeType here.
bool canOpenAsFont (const juce::MemoryBlock& fontData)
{
    FT_Library library = nullptr;

    if (fontData.isEmpty() || FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    auto usable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData.getData()),
                                      (FT_Long) fontData.getSize(), 0, &face) == 0;

    if (usable)
    {
        usable = face->num_charmaps > 0 && face->family_name != nullptr && face->style_name != nullptr;
        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return usable;
}
} // namespace

juce::Typeface::Ptr loadEmbeddedTypeface()
{
    return createTypefaceFromArchive (joinEmbeddedFontArchive());
}

juce::MemoryBlock joinEmbeddedFontArchive()
{
    size_t total = 0;

    for (int i = 0; i < embedded::fontPartCount; ++i)
        total += embedded::fontPart (i).size;

    juce::MemoryBlock archive (total);
    size_t offset = 0;

    for (int i = 0; i < embedded::fontPartCount; ++i)
    {
        const auto part = embedded::fontPart (i);
        archive.copyFrom (part.data, (int) offset, part.size);
        offset += part.size;
    }

    return archive;
}

juce::Typeface::Ptr createTypefaceFromArchive (juce::MemoryBlock archive)
{
    return createTypefaceFromFontData (plinth::inflateFirstEntry (std::move (archive)));
}

juce::Typeface::Ptr createTypefaceFromFontData (const juce::MemoryBlock& fontData)
{
    auto typeface = canOpenAsFont (fontData)
                        ? juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize())
                        : juce::Font::getDefaultTypefaceForFont (juce::Font());

    return new plinth::TypefaceCache (typeface);
}
