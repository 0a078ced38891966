#pragma once

#include <juce_graphics/juce_graphics.h>

// The font archive as the repository keeps it, for the tests and benchmarks of
// the archive reader; the program embeds the font already unpacked and links
// none of this.

// The archive's parts appended in order.
juce::MemoryBlock joinEmbeddedFontArchive();

// Makes the program's caching typeface from the font in the first entry of a
// zip archive, with loadEmbeddedTypeface's fallback for an archive that cannot
// be read.
juce::Typeface::Ptr createTypefaceFromArchive (juce::MemoryBlock archive);
