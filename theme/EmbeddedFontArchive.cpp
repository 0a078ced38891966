// Apart from the loader so that the program, which never reads the archive,
// links neither its parts nor its reader.

#include "theme/EmbeddedTypeface.h"

#include "resources/EmbeddedResources.h"
#include "theme/FontArchive.h"
#include "theme/InPlaceTypeface.h"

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
    return wrapEmbeddedFace (plinth::InPlaceTypeface::open (plinth::inflateFirstEntry (std::move (archive))));
}
