#pragma once

#include <cstddef>
#include <string_view>

// Read-only files compiled into the executable. Every text resource is
// followed by a zero byte that is not counted in its size.
namespace embedded
{
struct Blob
{
    const char* data;
    std::size_t size;

    std::string_view view() const { return { data, size }; }
};

// The raw font file (OpenType), unpacked from the archive at build time.
Blob fontFace();

// The font archive as the repository keeps it, for the tests and benchmarks of
// its reader; the program itself does not contain it (see EmbeddedFontArchive.cpp).
constexpr int fontPartCount = 4;

Blob fontPart (int index); // index 0 to 3, in the order the parts are appended
Blob japaneseTable();
Blob simplifiedChineseTable();
Blob logoSvg();
Blob globeSvg();
Blob spinnerSvg();
} // namespace embedded
