// Start-up cost of the embedded font (and of the former unpacking, for
// comparison) and the cost of drawing a page of text with cold and warm
// caches. Prints figures; asserts nothing.

#include "resources/EmbeddedResources.h"
#include "theme/EmbeddedTypeface.h"
#include "theme/InPlaceTypeface.h"
#include "theme/TypefaceCache.h"
#include "tools/fontarchive/EmbeddedFontArchive.h"
#include "tools/fontarchive/FontArchive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int repetitions = 7;
constexpr int warmDraws = 200;

// Finds the line that begins with the field name and a colon, then parses what follows. stol skips
// the leading blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234. An absent field
// gives -1.
long readStatusKiB (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::stol (line.substr (field.size() + 1));

    return -1;
}

// Lets VmHWM restart from the current resident size (Linux 4.0 and later).
bool resetPeakResidentSize()
{
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    // The stream buffers the write, so good() can tell whether the kernel took it only after this
    // flush.
    clearRefs.flush();
    return clearRefs.good();
}

// Both memory figures are relative to the resident size just before the work: the peak reached
// since then, and what is still resident afterwards. The kept figure can be negative when the work
// frees more than it leaves.
struct Measurement
{
    double milliseconds;
    double peakDeltaMiB;
    double keptDeltaMiB;
};

// Resets the peak first, so that an earlier, higher one does not hide what this work needs. With
// 20480 KiB resident before, a peak of 30720 and 22528 after, it returns a peak of 10 MiB and 2
// MiB kept.
Measurement measure (const std::function<void()>& work)
{
    resetPeakResidentSize();
    const auto residentBefore = readStatusKiB ("VmRSS");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    // The clock stops before /proc is read again, which keeps parsing the status file out of the
    // time.
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    const auto peak = readStatusKiB ("VmHWM");
    const auto residentAfter = readStatusKiB ("VmRSS");
    return { elapsed, (double) (peak - residentBefore) / 1024.0, (double) (residentAfter - residentBefore) / 1024.0 };
}

// Sorts its own copy, so the caller's order survives. Seven values give the one at index 3; an
// even count gives the upper of the middle two. The list must not be empty.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void printRow (const char* what, const std::vector<Measurement>& runs)
{
    std::vector<double> times, peaks;

    for (const auto& run : runs)
    {
        times.push_back (run.milliseconds);
        peaks.push_back (run.peakDeltaMiB);
    }

    std::printf ("  %-44s median %8.2f ms  min %8.2f ms  peak +%6.1f MiB\n",
                 what, median (times), *std::min_element (times.begin(), times.end()), median (peaks));
}

std::vector<Measurement> repeat (const std::function<Measurement()>& run)
{
    std::vector<Measurement> runs;

    for (int i = 0; i < repetitions; ++i)
        runs.push_back (run());

    return runs;
}

void benchmarkStartUp()
{
    juce::Typeface::Ptr typeface;
    const auto first = measure ([&] { typeface = loadEmbeddedTypeface(); });
    std::printf ("Start-up: loadEmbeddedTypeface, first call in the process (typeface \"%s\")\n",
                 typeface->getName().toRawUTF8());
    std::printf ("  %-44s %8.2f ms  peak +%6.1f MiB  kept +%6.1f MiB\n",
                 "face read in place (cold pages)", first.milliseconds, first.peakDeltaMiB, first.keptDeltaMiB);

    // The first glyphs the Welcome page needs, read from pages not yet touched.
    const auto firstText = measure ([&] { typeface->getStringWidth (juce::String::fromUTF8 ("Welcome to Kestrune ようこそ 欢迎")); });
    std::printf ("  %-44s %8.2f ms  peak +%6.1f MiB  kept +%6.1f MiB\n",
                 "first text measured (glyphs loaded)", firstText.milliseconds, firstText.peakDeltaMiB, firstText.keptDeltaMiB);
    // Gives up this reference before the phases below load faces of their own.
    typeface = nullptr;

    const auto face = embedded::fontFace();

    std::printf ("Phases, %d runs each:\n", repetitions);
    // The result is discarded inside the measured lambda, so the cost of releasing it is timed as
    // well.
    printRow ("loadEmbeddedTypeface (as the program)", repeat ([] { return measure ([] { loadEmbeddedTypeface(); }); }));
    printRow ("InPlaceTypeface::open alone", repeat ([&]
    {
        return measure ([&] { plinth::InPlaceTypeface::open (face.data, face.size); });
    }));

    std::printf ("For comparison, what start-up did before:\n");
    printRow ("join the four parts", repeat ([] { return measure ([] { joinEmbeddedFontArchive(); }); }));

    const auto archive = joinEmbeddedFontArchive();
    printRow ("inflate with juce::ZipFile", repeat ([&]
    {
        // Each run consumes an archive by moving from it, so it gets its own copy, made before
        // measure starts and therefore outside the figures.
        auto copy = archive;
        return measure ([&] { plinth::inflateFirstEntryWithZipFile (std::move (copy)); });
    }));
    printRow ("inflate with libdeflate (+ CRC-32)", repeat ([&]
    {
        // Reads the joined archive through a pointer, so no copy per run is needed here.
        return measure ([&] { plinth::inflateFirstEntryDirectly (archive.getData(), archive.getSize()); });
    }));
    printRow ("Typeface::createSystemTypefaceFor (copies)", repeat ([&]
    {
        return measure ([&] { juce::Typeface::createSystemTypefaceFor (face.data, face.size); });
    }));
    std::printf ("  archive %zu bytes, face %zu bytes\n", archive.getSize(), face.size);
}

// One text and the box it is fitted into, in image pixels. The UTF-8 pointer is borrowed, so the
// string must outlive the page; the pages below use literals.
struct PageText
{
    float height;
    juce::Rectangle<int> area;
    const char* utf8;
};

using Page = std::vector<PageText>;

// The Welcome page's texts: title, description, hint and controls.
Page welcomePage (const char* title, const char* description, const char* hint,
                  const char* language, const char* browse, const char* back, const char* next)
{
    // The boxes fit the 640x436 image: the rightmost end at 512 + 104 = 616, leaving the same 24
    // pixels as on the left, and the lowest at 392 + 28 = 420.
    return { { 32.0f, { 24, 16, 592, 44 }, title },
             { 18.0f, { 24, 72, 592, 48 }, description },
             { 17.0f, { 24, 150, 480, 28 }, "/home/user/Documents/Kestrune Downloads" },
             { 17.0f, { 512, 150, 104, 28 }, browse },
             { 17.0f, { 24, 190, 592, 48 }, hint },
             { 17.0f, { 24, 392, 120, 28 }, language },
             { 17.0f, { 392, 392, 104, 28 }, back },
             { 17.0f, { 512, 392, 104, 28 }, next } };
}

void drawPage (juce::Image& image, const Page& page)
{
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xfff5f5f5));
    g.setColour (juce::Colour (0xff4e4e4e));

    for (const auto& text : page)
    {
        // No typeface is named, so the font resolves to the default look-and-feel's sans-serif
        // face. That is how benchmarkDrawing chooses what is measured.
        g.setFont (juce::Font (text.height));
        g.drawFittedText (juce::String::fromUTF8 (text.utf8), text.area, juce::Justification::centredLeft, 2);
    }
}

// Returns the mean time of one draw, so a single cold draw and a batch of warm ones compare
// directly: 200 draws in 500 ms give 2.5 ms.
double timeDraw (juce::Image& image, const Page& page, int times)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < times; ++i)
        drawPage (image, page);

    return (juce::Time::getMillisecondCounterHiRes() - start) / times;
}

// Measures four cache states per language and repetition. The order matters, because each timing
// depends on what the draws before it left in the caches.
void benchmarkDrawing()
{
    const std::vector<std::pair<const char*, Page>> pages {
        { "English", welcomePage ("Welcome to Kestrune", "This will download and install Kestrune to your computer",
                                  "A folder will be created if it does not exist", "Language", "Browse", "Back", "Next") },
        { "Japanese", welcomePage ("Kestrune へようこそ", "Kestrune をダウンロードしてコンピューターにインストールします",
                                   "フォルダーが存在しない場合は作成されます", "言語", "参照", "戻る", "次へ") },
        { "Chinese", welcomePage ("欢迎使用 Kestrune", "这将下载 Kestrune 并安装到您的计算机",
                                  "如果文件夹不存在，将会创建该文件夹", "语言", "浏览", "上一步", "下一步") },
    };

    juce::LookAndFeel_V4 lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Image image (juce::Image::ARGB, 640, 436, true);

    std::printf ("Drawing the Welcome page's texts into a 640x436 image (heights 32/18/17):\n");
    std::printf ("  %-9s %18s %24s %14s %18s\n", "language", "cold (new face)", "glyph cache cleared", "warm",
                 "warm, no wrapper");

    for (const auto& [language, page] : pages)
    {
        std::vector<double> cold, cleared, warm, warmUnwrapped;

        for (int i = 0; i < repetitions; ++i)
        {
            // A new face for each repetition, so that the first draw cannot profit from glyphs
            // loaded in the round before.
            juce::Typeface::Ptr typeface = loadEmbeddedTypeface();
            lookAndFeel.setDefaultSansSerifTypeface (typeface);
            cold.push_back (timeDraw (image, page, 1));
            // The cold draw above has just filled the caches, so this batch needs no warm-up of
            // its own.
            warm.push_back (timeDraw (image, page, warmDraws));

            // The face itself stays loaded, so the next draw shows the cost of refilling the
            // cleared caches without that of opening a face.
            juce::Typeface::clearTypefaceCache();
            cleared.push_back (timeDraw (image, page, 1));

            auto* wrapper = dynamic_cast<plinth::TypefaceCache*> (typeface.get());
            // Switches the look-and-feel to the face inside the wrapper; comparing the two warm
            // columns then shows what the wrapper gains or costs.
            lookAndFeel.setDefaultSansSerifTypeface (&wrapper->getPrimary());
            // An untimed draw that fills the caches for the face just set, keeping cold work out
            // of the batch below.
            timeDraw (image, page, 1);
            warmUnwrapped.push_back (timeDraw (image, page, warmDraws));
            lookAndFeel.setDefaultSansSerifTypeface (nullptr);
        }

        std::printf ("  %-9s %15.2f ms %21.2f ms %11.3f ms %15.3f ms\n", language, median (cold), median (cleared),
                     median (warm), median (warmUnwrapped));
    }

    // lookAndFeel is a local, so it must stop being the default before it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

int main()
{
    // glibc raises its mmap threshold after the first large block is freed,
    // after which freed blocks stay resident and later peaks hide. A fixed
    // threshold keeps every run like the first one at start-up.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    // Comes after mallopt, so that JUCE's own allocations already meet the fixed threshold, and
    // lives until both benchmarks are done with their typefaces and images.
    juce::ScopedJuceInitialiser_GUI juce;
    // Must run first: its opening figure is for a process that has not yet touched the font, and
    // the drawing benchmark would load it.
    benchmarkStartUp();
    benchmarkDrawing();
    return 0;
}
