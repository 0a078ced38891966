// Kept apart from the other resources: only code that calls fontPart pulls
// this object, and with it the 13 MB archive, out of the static library.

#include "resources/EmbeddedResources.h"
#include "resources/EmbeddedSymbols.h"

KESTRUNE_DECLARE_RESOURCE (font_part1)
KESTRUNE_DECLARE_RESOURCE (font_part2)
KESTRUNE_DECLARE_RESOURCE (font_part3)
KESTRUNE_DECLARE_RESOURCE (font_part4)

namespace embedded
{
Blob fontPart (int index)
{
    switch (index)
    {
        case 0: return KESTRUNE_BLOB (font_part1);
        case 1: return KESTRUNE_BLOB (font_part2);
        case 2: return KESTRUNE_BLOB (font_part3);
        case 3: return KESTRUNE_BLOB (font_part4);
        default: return { nullptr, 0 };
    }
}
} // namespace embedded
