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

constexpr int fontPartCount = 4;

Blob fontPart (int index); // index 0 to 3, in the order the parts are appended
Blob japaneseTable();
Blob simplifiedChineseTable();
Blob logoSvg();
Blob globeSvg();
Blob spinnerSvg();
} // namespace embedded
