/*
 * Table tests for working out the scale a window still needs on top of a whole-number factor, and
 * for finding the desktop's DPI in X resource text. In the application's terms the second result
 * is the first one's input, but the tests check each function alone. Every row carries a name that
 * is printed when its check fails.
 */
#include "app/FractionalScale.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// What the desktop's DPI adds to the whole-number factor JUCE applied.
TEST (FractionalScale, AddsWhatTheDpiAsksBeyondTheWholeFactor)
{
    const struct
    {
        const char* name;
        // With 96 DPI as 100 %, extra is dpi / 96 / wholeFactor: 240 / 96 = 2.5, and 2.5 / 2 =
        // 1.25. A quotient below 1 (96 / 96 / 2 = 0.5) gives 1.0.
        double dpi, wholeFactor, extra;
    } cases[] = {
        { "100 %", 96, 1, 1.0 },
        { "125 %", 120, 1, 1.25 },
        { "150 %, as Plasma and GNOME's Xwayland scaling set it", 144, 1, 1.5 },
        { "200 % as a whole factor", 192, 2, 1.0 },
        { "250 %: the half the factor leaves out", 240, 2, 1.25 },
        { "a DPI below the factor never shrinks the window", 96, 2, 1.0 },
        { "rounding in a DPI is not a scale", 96.5, 1, 1.0 },
        { "a broken DPI is ignored", 0, 1, 1.0 },
        { "an absurd DPI is ignored", 1e6, 1, 1.0 },
        { "no factor at all", 144, 0, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.extra, FractionalScale::extraScaleFor (c.dpi, c.wholeFactor)) << c.name;
}

// The Xft.dpi resource as xrdb and desktops write it.
TEST (FractionalScale, ReadsXftDpiFromTheResourceDatabase)
{
    const struct
    {
        const char* name;
        const char* resources;
        // The key must match whole, so Xft.dpiScale yields nothing.
        std::optional<double> dpi;
    } cases[] = {
        { "with a tab", "Xcursor.size:\t24\nXft.dpi:\t144\n", 144.0 },
        { "with spaces and no last line feed", "Xft.antialias: 1\nXft.dpi:   120", 120.0 },
        { "a fraction", "Xft.dpi:\t110.5\n", 110.5 },
        { "the last one counts", "Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0 },
        { "none", "Xcursor.size:\t24\n", std::nullopt },
        { "another program's dpi", "Emacs.dpi:\t144\nXft.dpiScale:\t2\n", std::nullopt },
        { "not a number", "Xft.dpi:\tlarge\n", std::nullopt },
        { "zero", "Xft.dpi:\t0\n", std::nullopt },
        { "empty", "", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.dpi, FractionalScale::dpiFromResources (c.resources)) << c.name;
}
} // namespace
