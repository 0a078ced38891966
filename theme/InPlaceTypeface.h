#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace plinth
{
// A typeface whose glyphs FreeType reads from font bytes where they lie.
// JUCE's own typeface from memory copies the bytes and first scans every font
// installed on the system; for a face built into the executable neither is
// needed. Glyphs are turned into outlines on first use, as JUCE does.
class InPlaceTypeface : public juce::CustomTypeface
{
public:
    // The bytes must stay where they are, unchanged, for the typeface's life.
    // Gives null when FreeType cannot open them as a font with a character map
    // and names.
    static juce::Typeface::Ptr open (const void* fontData, size_t fontSize);

    // The same over bytes the typeface keeps.
    static juce::Typeface::Ptr open (juce::MemoryBlock fontData);

    ~InPlaceTypeface() override;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Face;

    explicit InPlaceTypeface (std::unique_ptr<Face>);
    static juce::Typeface::Ptr open (juce::MemoryBlock ownedData, const void* fontData, size_t fontSize);
    void addKerning (juce::juce_wchar character, unsigned int glyphIndex);

    std::unique_ptr<Face> face;
};
} // namespace plinth
