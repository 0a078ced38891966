#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Unpacking of the zip archive that carries the program's font. The archive
// holds one entry; only the first entry is ever read.
namespace plinth
{
// Inflates the first entry with libdeflate, straight from the archive bytes.
// Gives nothing when the archive is not a plain deflate archive this reader
// understands, or when the entry's data or its CRC-32 does not check out.
std::optional<juce::MemoryBlock> inflateFirstEntryDirectly (const void* archive, size_t archiveSize);

// Inflates the first entry with juce::ZipFile. Gives an empty block when the
// archive has no entry or the entry does not inflate to its recorded size.
juce::MemoryBlock inflateFirstEntryWithZipFile (juce::MemoryBlock archive);

// The first entry's bytes: libdeflate first, juce::ZipFile for anything it
// does not handle. Empty when neither can read the archive. The archive is
// released before this returns.
juce::MemoryBlock inflateFirstEntry (juce::MemoryBlock archive);
} // namespace plinth
