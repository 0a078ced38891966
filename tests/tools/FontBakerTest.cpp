/*
 * Runs the font build tool as a separate process and checks what it leaves behind. The embedded
 * archive parts are written to a temporary folder and passed in order; the real ones must produce
 * exactly the embedded font. Damaged ones must give a non-zero exit code, a reason in the output
 * and no result file.
 */
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <functional>

namespace
{
struct BakerRun
{
    int exitCode;
    juce::String output;
};

// Runs the build's font step on parts written to a temporary folder.
class FontBakerTest : public ::testing::Test
{
protected:
    BakerRun bake (const std::vector<juce::MemoryBlock>& parts)
    {
        // The tool takes the result's path first and then the parts, in the order in which they
        // are to be joined.
        juce::StringArray command { KESTRUNE_FONT_BAKER_PATH, result.getFullPathName() };

        for (size_t i = 0; i < parts.size(); ++i)
        {
            const auto file = folder.getFile().getChildFile ("part" + juce::String ((int) i));
            EXPECT_TRUE (file.replaceWithData (parts[i].getData(), parts[i].getSize()));
            command.add (file.getFullPathName());
        }

        juce::ChildProcess baker;
        EXPECT_TRUE (baker.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // The output is read to its end before waiting, since a child that fills its pipe would
        // otherwise block and never finish.
        const auto output = baker.readAllProcessOutput();
        EXPECT_TRUE (baker.waitForProcessToFinish (60000));
        return { (int) baker.getExitCode(), output };
    }

    static std::vector<juce::MemoryBlock> realParts()
    {
        std::vector<juce::MemoryBlock> parts;

        for (int i = 0; i < embedded::fontPartCount; ++i)
            parts.emplace_back (embedded::fontPart (i).data, embedded::fontPart (i).size);

        return parts;
    }

    // Only a unique path at first; SetUp makes it a directory. The result path is derived from it,
    // so it has to be declared after it.
    juce::TemporaryFile folder;
    juce::File result = folder.getFile().getChildFile ("face.otf");

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F (FontBakerTest, RealPartsGiveTheEmbeddedFace)
{
    const auto run = bake (realParts());

    EXPECT_EQ (run.exitCode, 0) << run.output;
    juce::MemoryBlock baked;
    ASSERT_TRUE (result.loadFileAsData (baked));
    EXPECT_TRUE (baked == juce::MemoryBlock (embedded::fontFace().data, embedded::fontFace().size));
}

// A change to a good set of parts, with the text the tool must print because of it.
struct DamagedParts
{
    const char* name;
    std::function<void (std::vector<juce::MemoryBlock>&)> damage;
    const char* reason;
};

// The cases reach as far as index 3, so the real archive must have at least four parts.
const DamagedParts damagedParts[] = {
    { "a part missing", [] (auto& parts) { parts.erase (parts.begin() + 1); }, "archive is damaged" },
    { "parts out of order", [] (auto& parts) { std::swap (parts[0], parts[2]); }, "archive is damaged" },
    { "compressed data overwritten",
      [] (auto& parts)
      {
          // Changes 4096 bytes inside the second part, which must be longer than 104096 bytes. XOR
          // with a non-zero value alters each of them, whatever it was.
          for (size_t i = 100000; i < 104096; ++i)
              parts[1][i] = (char) (parts[1][i] ^ 0x5a);
      },
      "archive is damaged" },
    { "an empty part", [] (auto& parts) { parts[3].reset(); }, "cannot read the archive part" },
    { "an archive whose entry is no font",
      [] (auto& parts)
      {
          // Replaces the parts with one valid zip holding 70000 zero bytes, so unpacking succeeds
          // and only the check of the content can fail. The builder takes ownership of the stream.
          juce::MemoryOutputStream zip;
          juce::ZipFile::Builder builder;
          // A date the zip format can hold: the default one predates 1980.
          builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock (70000, true), true), 9, "x.otf", juce::Time (2022, 1, 2, 20, 42));
          builder.writeToStream (zip, nullptr);
          parts = { zip.getMemoryBlock() };
      },
      "not a font" },
};

TEST_F (FontBakerTest, DamagedArchiveFailsWithTheReason)
{
    for (const auto& damaged : damagedParts)
    {
        SCOPED_TRACE (damaged.name);
        // Each case damages a fresh set. The result path is shared, and the check that it does not
        // exist also shows that the next case starts without a file.
        auto parts = realParts();
        damaged.damage (parts);

        const auto run = bake (parts);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (damaged.reason)) << run.output;
        EXPECT_FALSE (result.exists());
    }
}
} // namespace
