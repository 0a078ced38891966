// The font archive reader: the parts joined as the loader joins them, the zip
// directory, the inflater and its checks, and the fallback to juce::ZipFile.
#include "tools/fontarchive/FontArchive.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The first byte splits the rest into two parts, appended like the embedded ones.
    if (size == 0)
        return 0;

    const auto split = std::min<std::size_t> (data[0], size - 1);
    juce::MemoryBlock archive;
    archive.append (data + 1, split);
    archive.append (data + 1 + split, size - 1 - split);

    if (const auto direct = plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize()))
        if (direct->isEmpty())
            std::abort();

    plinth::inflateFirstEntry (std::move (archive));
    return 0;
}
