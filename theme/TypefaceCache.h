#pragma once

#include "theme/LruCache.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace plinth
{
// Wraps a typeface and remembers its answers for text widths, glyph positions
// and glyph outlines, so that text measured once is not shaped again by the
// font engine. Everything else is the wrapped typeface's. Message thread only.
class TypefaceCache : public juce::Typeface
{
public:
    static constexpr std::uint32_t widthCapacity = 4096;
    static constexpr std::uint32_t positionsCapacity = 4096;
    static constexpr std::uint32_t outlineCapacity = 1024;

    // primaryTypeface must not be null.
    explicit TypefaceCache (juce::Typeface::Ptr primaryTypeface);
    ~TypefaceCache() override;

    bool isSuitableForFont (const juce::Font& font) const override;
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

    juce::Typeface& getPrimary() const noexcept { return *primary; }

private:
    struct GlyphPositions
    {
        juce::Array<int> glyphs;
        juce::Array<float> xOffsets;
    };

    // Declared first so that it is released after the caches.
    juce::Typeface::Ptr primary;
    LruCache<std::string, float> widths { widthCapacity };
    LruCache<std::string, GlyphPositions> positions { positionsCapacity };
    LruCache<int, juce::Path> outlines { outlineCapacity };
};
} // namespace plinth
