// The record kept with a piece, read back in a later run. An accepted one
// holds a strong entity tag and a positive total, and is written back as the
// very same text.
#include "service/download/ResumeRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto record = parseResumeRecord (text);

    if (! record)
        return 0;

    if (! isStrongEntityTag (record->entityTag) || record->total <= 0 || record->installerName.empty())
        std::abort();

    const auto written = formatResumeRecord (*record);

    if (! written || *written != text)
        std::abort();

    return 0;
}
