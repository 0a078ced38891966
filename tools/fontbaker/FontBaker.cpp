// Build step: joins the font archive's parts, unpacks the font with the
// program's own archive reader and writes the raw font file the program embeds.
// A damaged archive or a font FreeType cannot open fails the build here, with
// the reason, instead of giving a program that silently falls back.
//
// Usage: kestrune-font-baker <output font> <part 1> <part 2> ...

#include "tools/fontarchive/FontArchive.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "kestrune-font-baker: %s\n", message.toRawUTF8());
    return 1;
}

juce::String checkFont (const juce::MemoryBlock& font)
{
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return "FreeType could not be initialised";

    FT_Face face = nullptr;
    juce::String problem;

    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (font.getData()), (FT_Long) font.getSize(), 0, &face) != 0)
        problem = "the unpacked entry is not a font FreeType can open";
    else if (face->num_charmaps == 0 || face->family_name == nullptr || face->style_name == nullptr)
        problem = "the unpacked font has no character map or no family and style names";

    if (face != nullptr)
        FT_Done_Face (face);

    FT_Done_FreeType (library);
    return problem;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail ("usage: kestrune-font-baker <output font> <archive part>...");

    juce::MemoryOutputStream archive;

    for (int i = 2; i < argc; ++i)
    {
        const juce::File part (juce::String::fromUTF8 (argv[i]));
        juce::MemoryBlock bytes;

        if (! part.loadFileAsData (bytes) || bytes.isEmpty())
            return fail ("cannot read the archive part " + part.getFullPathName());

        archive.write (bytes.getData(), bytes.getSize());
    }

    const auto font = plinth::inflateFirstEntry (archive.getMemoryBlock());

    if (font.isEmpty())
        return fail ("the font archive is damaged: its first entry cannot be unpacked");

    const auto problem = checkFont (font);

    if (problem.isNotEmpty())
        return fail (problem);

    const juce::File output (juce::String::fromUTF8 (argv[1]));
    const auto temporary = output.getSiblingFile (output.getFileName() + ".partial");

    if (! temporary.replaceWithData (font.getData(), font.getSize()) || ! temporary.moveFileTo (output))
        return fail ("cannot write " + output.getFullPathName());

    return 0;
}
