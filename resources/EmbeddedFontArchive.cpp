// Kept apart from the other resources: only code that calls fontPart pulls
// this object, and with it the 13 MB archive, out of the static library.

#include "resources/EmbeddedResources.h"

#define KESTRUNE_DECLARE_PART(name)                      \
    extern "C" const char kestrune_res_##name##_begin[]; \
    extern "C" const char kestrune_res_##name##_end[];

KESTRUNE_DECLARE_PART (font_part1)
KESTRUNE_DECLARE_PART (font_part2)
KESTRUNE_DECLARE_PART (font_part3)
KESTRUNE_DECLARE_PART (font_part4)

#define KESTRUNE_PART(name) \
    Blob { kestrune_res_##name##_begin, static_cast<std::size_t> (kestrune_res_##name##_end - kestrune_res_##name##_begin) }

namespace embedded
{
Blob fontPart (int index)
{
    switch (index)
    {
        case 0: return KESTRUNE_PART (font_part1);
        case 1: return KESTRUNE_PART (font_part2);
        case 2: return KESTRUNE_PART (font_part3);
        case 3: return KESTRUNE_PART (font_part4);
        default: return { nullptr, 0 };
    }
}
} // namespace embedded
