#pragma once

#include <cstddef>
#include <string>

// A text built into the program in encoded form (see cmake/HiddenEndpoints.cmake):
// byte i is stored as ((plain ^ key (i)) + offset) mod 256, with
// key (i) = (seed + step * i) mod 256.
struct HiddenText
{
    const volatile unsigned char* bytes;
    std::size_t length;
    unsigned int seed;
    unsigned int step;
    unsigned int offset;
};

// The built-in service addresses, generated at configure time.
extern const HiddenText hiddenVersionEndpoint;
extern const HiddenText hiddenLinkEndpoint;

// Decodes a hidden text. The caller should let go of the result as soon as it
// has been used.
std::string revealHiddenText (const HiddenText& hidden);
