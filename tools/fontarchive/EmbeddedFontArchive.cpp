/*
 * Appends the embedded parts into one archive, and turns an archive into a typeface by inflating,
 * opening and wrapping in turn.
 */
#include "tools/fontarchive/EmbeddedFontArchive.h"

#include "resources/EmbeddedResources.h"
#include "theme/EmbeddedTypeface.h"
#include "theme/InPlaceTypeface.h"
#include "tools/fontarchive/FontArchive.h"

juce::MemoryBlock joinEmbeddedFontArchive()
{
    size_t total = 0;

    // The sizes are summed first because copyFrom does not grow the block: it must hold all parts
    // beforehand.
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
    return wrapEmbeddedFace (plinth::InPlaceTypeface::open (plinth::inflateFirstEntry (std::move (archive))));
}
