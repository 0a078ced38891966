#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's own font, unpacked from the executable and wrapped in the
// caching typeface. Always returns a usable typeface.
juce::Typeface::Ptr loadEmbeddedTypeface();

// The embedded font archive: its parts appended in order.
juce::MemoryBlock joinEmbeddedFontArchive();

// Makes the caching typeface from the font in the first entry of a zip
// archive. An archive that cannot be read, or a font that the font engine
// rejects, gives the framework's default typeface instead.
juce::Typeface::Ptr createTypefaceFromArchive (juce::MemoryBlock archive);

// Makes the caching typeface from font file bytes, with the same fallback.
juce::Typeface::Ptr createTypefaceFromFontData (const juce::MemoryBlock& fontData);
