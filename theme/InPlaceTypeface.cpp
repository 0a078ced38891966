/*
 * Opens a font in memory with FreeType and turns its glyphs into JUCE paths when they are first
 * needed. The open functions fill a Face, check it and hand it to the constructor, which sets the
 * name, style and ascent. From then on loadGlyphIfPossible adds a glyph with its advance and
 * kerning to the base class. Outlines, advances and kerning are all divided by ascender minus
 * descender, so they share one scale.
 */
#include "theme/InPlaceTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace plinth
{
struct InPlaceTypeface::Face
{
    // The face is closed before the library, which would otherwise destroy it and leave a dangling
    // handle. ownedData is released after this body, so the bytes outlast both.
    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    // Empty when the caller keeps the bytes.
    juce::MemoryBlock ownedData;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace
{
    // Converts a FreeType outline (font units) into a path in JUCE's typeface
    // units, where ascent plus descent is 1 and y grows downwards.
    bool appendOutline (juce::Path& path, const FT_Outline& outline, float scale)
    {
        const auto point = [&] (int index)
        {
            return juce::Point<float> (scale * (float) outline.points[index].x, -scale * (float) outline.points[index].y);
        };
        const auto tag = [&] (int index) { return FT_CURVE_TAG (outline.tags[index]); };

        for (int c = 0; c < outline.n_contours; ++c)
        {
            // FreeType stores the index of each contour's last point: with ends 3 and 7, the
            // second contour runs from 4 to 7.
            const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
            const int last = outline.contours[c];

            for (int p = first; p <= last; ++p)
            {
                const auto here = point (p);

                if (p == first)
                {
                    if (tag (p) == FT_CURVE_TAG_CONIC)
                    {
                        // A contour may start off the curve: begin where it closes.
                        auto start = point (last);

                        // With both ends off the curve, the contour starts at the implied point
                        // halfway between them.
                        if (tag (last) != FT_CURVE_TAG_ON)
                            start = (here + start) * 0.5f;

                        path.startNewSubPath (start);
                    }
                    else
                    {
                        path.startNewSubPath (here);
                    }
                }

                if (tag (p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        path.lineTo (here);
                }
                else if (tag (p) == FT_CURVE_TAG_CONIC)
                {
                    // Two conic control points in a row imply a curve point midway: controls at x
                    // 0 and 10 end the first curve at 5. When the next point is on the curve it is
                    // the end itself, and ++p skips it so that no line is added to it.
                    const auto next = p == last ? first : p + 1;
                    auto end = point (next);

                    if (tag (next) == FT_CURVE_TAG_CONIC)
                        end = (here + end) * 0.5f;
                    else
                        ++p;

                    path.quadraticTo (here, end);
                }
                else if (tag (p) == FT_CURVE_TAG_CUBIC)
                {
                    const auto control = p + 1;
                    const auto end = p == last - 1 ? first : p + 2;

                    // p >= last is tested first, so that no tag beyond the last contour is read. A
                    // malformed curve makes the whole glyph fail.
                    if (p >= last || tag (control) != FT_CURVE_TAG_CUBIC || tag (end) != FT_CURVE_TAG_ON)
                        return false;

                    path.cubicTo (here, point (control), point (end));
                    p += 2;
                }
            }

            path.closeSubPath();
        }

        return true;
    }

    float unitsPerTypefaceHeight (FT_Face face)
    {
        // The descender is normally negative: 1900 and -500 give 2400. open refuses a face where
        // this is not positive, so it can serve as a divisor.
        return (float) (face->ascender - face->descender);
    }
} // namespace

juce::Typeface::Ptr InPlaceTypeface::open (const void* fontData, size_t fontSize)
{
    return open ({}, fontData, fontSize);
}

juce::Typeface::Ptr InPlaceTypeface::open (juce::MemoryBlock fontData)
{
    // Address and size are read before the move takes the buffer from fontData. The buffer itself
    // stays at the same address as it changes owner.
    const auto* data = fontData.getData();
    const auto size = fontData.getSize();
    return open (std::move (fontData), data, size);
}

juce::Typeface::Ptr InPlaceTypeface::open (juce::MemoryBlock ownedData, const void* fontData, size_t fontSize)
{
    // The null returns below need no clean-up of their own, since ~Face closes what was opened.
    auto face = std::make_unique<Face>();
    face->ownedData = std::move (ownedData);

    if (fontData == nullptr || fontSize == 0 || FT_Init_FreeType (&face->library) != 0)
        return nullptr;

    if (FT_New_Memory_Face (face->library, static_cast<const FT_Byte*> (fontData), (FT_Long) fontSize, 0, &face->face) != 0)
    {
        face->face = nullptr;
        return nullptr;
    }

    const auto* ft = face->face;

    if (ft->num_charmaps == 0 || ft->family_name == nullptr || ft->style_name == nullptr
        || ft->ascender - ft->descender <= 0)
        return nullptr;

    // Without a Unicode map the first one is used; the check above ensures that there is one.
    if (FT_Select_Charmap (face->face, FT_ENCODING_UNICODE) != 0)
        FT_Set_Charmap (face->face, face->face->charmaps[0]);

    return new InPlaceTypeface (std::move (face));
}

InPlaceTypeface::InPlaceTypeface (std::unique_ptr<Face> openedFace)
    : face (std::move (openedFace))
{
    const auto* ft = face->face;
    setCharacteristics (juce::String::fromUTF8 (ft->family_name), juce::String::fromUTF8 (ft->style_name),
                        (float) ft->ascender / unitsPerTypefaceHeight (face->face), L' ');
}

InPlaceTypeface::~InPlaceTypeface() = default;

bool InPlaceTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* ft = face->face;
    // A character that the font lacks gives index 0, the missing-glyph shape, which is then stored
    // under that character.
    const auto glyphIndex = FT_Get_Char_Index (ft, (FT_ULong) character);

    if (FT_Load_Glyph (ft, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
        || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    const auto scale = 1.0f / unitsPerTypefaceHeight (ft);
    juce::Path shape;

    if (! appendOutline (shape, ft->glyph->outline, scale))
        return false;

    addGlyph (character, shape, (float) ft->glyph->metrics.horiAdvance * scale);

    // Kerning pairs are attached to the character's glyph, so addGlyph has to come first.
    if (FT_HAS_KERNING (ft))
        addKerning (character, glyphIndex);

    return true;
}

void InPlaceTypeface::addKerning (juce::juce_wchar character, unsigned int glyphIndex)
{
    auto* ft = face->face;
    const auto height = unitsPerTypefaceHeight (ft);
    FT_UInt rightGlyph = 0;

    // Walks the whole character map for this one left-hand glyph until the index comes back as 0,
    // keeping just the pairs with a horizontal offset.
    for (auto rightCharacter = FT_Get_First_Char (ft, &rightGlyph); rightGlyph != 0;
         rightCharacter = FT_Get_Next_Char (ft, rightCharacter, &rightGlyph))
    {
        FT_Vector kerning;

        if (FT_Get_Kerning (ft, glyphIndex, rightGlyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
            addKerningPair (character, (juce::juce_wchar) rightCharacter, (float) kerning.x / height);
    }
}
} // namespace plinth
