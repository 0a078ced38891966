/*
 * Wraps the bytes between each linked-in resource's begin and end symbols in a Blob; nothing is
 * copied, so the views stay valid for the whole run.
 */
#include "resources/EmbeddedResources.h"
#include "resources/EmbeddedSymbols.h"

KESTRUNE_DECLARE_RESOURCE (font_face)
KESTRUNE_DECLARE_RESOURCE (table_ja)
KESTRUNE_DECLARE_RESOURCE (table_zh_hans)
KESTRUNE_DECLARE_RESOURCE (logo_svg)
KESTRUNE_DECLARE_RESOURCE (globe_svg)
KESTRUNE_DECLARE_RESOURCE (spinner_svg)

namespace embedded
{
Blob fontFace() { return KESTRUNE_BLOB (font_face); }

Blob japaneseTable() { return KESTRUNE_BLOB (table_ja); }
Blob simplifiedChineseTable() { return KESTRUNE_BLOB (table_zh_hans); }
Blob logoSvg() { return KESTRUNE_BLOB (logo_svg); }
Blob globeSvg() { return KESTRUNE_BLOB (globe_svg); }
Blob spinnerSvg() { return KESTRUNE_BLOB (spinner_svg); }
} // namespace embedded
