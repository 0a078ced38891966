#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's own font, read where it lies in the executable and wrapped in
// the caching typeface. Always returns a usable typeface. Message thread.
juce::Typeface::Ptr loadEmbeddedTypeface();

// The two halves of loadEmbeddedTypeface, for start-up to open the face while
// the message thread does other work. Opening uses only FreeType and may run
// on any thread; it gives null when the font engine rejects the face.
// Wrapping, with its fallback to the framework's default typeface, runs on the
// message thread.
juce::Typeface::Ptr openEmbeddedFace();
juce::Typeface::Ptr wrapEmbeddedFace (juce::Typeface::Ptr openedFace);

// Makes the caching typeface over font bytes that stay in place and unchanged
// for the typeface's life. Bytes that the font engine rejects give the
// framework's default typeface instead.
juce::Typeface::Ptr createTypefaceOverFontData (const void* fontData, size_t fontSize);

// The same over a copy of the bytes, which the typeface keeps.
juce::Typeface::Ptr createTypefaceFromFontData (const juce::MemoryBlock& fontData);
