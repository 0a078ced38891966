// Apart from the loader so that the program, which never joins the archive,
// does not link the archive's parts.

#include "theme/EmbeddedTypeface.h"

#include "resources/EmbeddedResources.h"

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
