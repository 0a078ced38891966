/*
 * Puts a memory in front of another typeface, so that text drawn repeatedly is not measured and
 * outlined anew. Widths, glyph positions and outlines have a cache each; a miss asks primary and
 * stores the answer, while metrics, edge tables and hinting pass straight through. Even a hit
 * reorders its cache, and nothing here locks, so calls must not overlap.
 */
#include "theme/TypefaceCache.h"

namespace plinth
{
namespace
{
    // The exact UTF-8 bytes: texts that differ only in normalisation stay apart.
    std::string keyFor (const juce::String& text)
    {
        return text.toStdString();
    }
} // namespace

// The typeface must not be null. The base class is initialised first, so the name and style are
// read before the pointer is moved.
TypefaceCache::TypefaceCache (juce::Typeface::Ptr primaryTypeface)
    : juce::Typeface (primaryTypeface->getName(), primaryTypeface->getStyle()),
      primary (std::move (primaryTypeface))
{
}

TypefaceCache::~TypefaceCache() = default;

bool TypefaceCache::isSuitableForFont (const juce::Font& font) const
{
    return primary->isSuitableForFont (font);
}

float TypefaceCache::getAscent() const
{
    return primary->getAscent();
}

float TypefaceCache::getDescent() const
{
    return primary->getDescent();
}

float TypefaceCache::getHeightToPointsFactor() const
{
    return primary->getHeightToPointsFactor();
}

float TypefaceCache::getStringWidth (const juce::String& text)
{
    auto key = keyFor (text);

    if (const auto* width = widths.find (key))
        return *width;

    const auto width = primary->getStringWidth (text);
    widths.put (key, width);
    return width;
}

void TypefaceCache::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    auto key = keyFor (text);

    if (const auto* cached = positions.find (key))
    {
        glyphs = cached->glyphs;
        xOffsets = cached->xOffsets;
        return;
    }

    // Collected in fresh arrays, so the caller's earlier contents are replaced on a miss just as
    // on a hit.
    GlyphPositions result;
    primary->getGlyphPositions (text, result.glyphs, result.xOffsets);
    glyphs = result.glyphs;
    xOffsets = result.xOffsets;
    positions.put (key, std::move (result));
}

bool TypefaceCache::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (const auto* outline = outlines.find (glyphNumber))
    {
        path = *outline;
        return true;
    }

    // A failure is not stored, so the next request asks primary again.
    if (! primary->getOutlineForGlyph (glyphNumber, path))
        return false;

    outlines.put (glyphNumber, path);
    return true;
}

juce::EdgeTable* TypefaceCache::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}

bool TypefaceCache::isHinted() const
{
    return primary->isHinted();
}
} // namespace plinth
