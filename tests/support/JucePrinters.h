/*
 * Gives GoogleTest readable text for JUCE values; the overloads sit in the juce namespace because
 * argument-dependent lookup finds them there.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <ostream>

// Readable failure messages for JUCE values in GoogleTest assertions.
namespace juce
{
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo (const File& f, std::ostream* os) { *os << "File(" << f.getFullPathName().toStdString() << ')'; }
// Passing true keeps the alpha digits, so colours differing only in transparency print
// differently.
inline void PrintTo (const Colour& c, std::ostream* os) { *os << "0x" << c.toDisplayString (true).toStdString(); }

template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os)
{
    *os << '(' << r.getX() << ", " << r.getY() << ", " << r.getWidth() << ", " << r.getHeight() << ')';
}
} // namespace juce
