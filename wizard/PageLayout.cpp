/*
 * Cuts a page's bounds into slots by taking strips off one shrinking rectangle: title,
 * description, content and hint from the top, then the footer and button row from the bottom.
 * Description and content keep the height asked for even where space runs out, while title and
 * hint shrink to what is left. A button the page lacks keeps an empty rectangle.
 */
#include "wizard/PageLayout.h"

namespace
{
constexpr int sideMargin = 24;
constexpr int topMargin = 48;
constexpr int bottomMargin = 16;
constexpr int titleHeight = 48;
constexpr int hintHeight = 48;
constexpr int gap = 12;
constexpr int buttonHeight = 32;
constexpr int buttonGap = 8;

// Places a component with its own height at the top of the area (the height is
// kept even where it runs past the area), then takes that strip and a gap.
juce::Rectangle<int> takeOwnHeight (juce::Rectangle<int>& area, int height)
{
    juce::Rectangle<int> placed (area.getX(), area.getY(), area.getWidth(), height);
    area.removeFromTop (height);
    area.removeFromTop (gap);
    return placed;
}
} // namespace

PageLayout layOutPage (const PageLayoutInput& input)
{
    PageLayout layout;
    auto area = input.bounds;
    area.removeFromLeft (sideMargin);
    area.removeFromRight (sideMargin);
    area.removeFromTop (topMargin);
    area.removeFromBottom (bottomMargin);

    layout.title = area.removeFromTop (titleHeight);
    area.removeFromTop (gap);

    layout.description = takeOwnHeight (area, input.descriptionHeight);
    layout.content = takeOwnHeight (area, input.contentHeight);

    layout.hint = area.removeFromTop (hintHeight);
    area.removeFromTop (gap);

    const auto rowHeight = juce::jmax (buttonHeight, input.footerHeight);
    auto row = area.removeFromBottom (rowHeight);

    // Each button reserves its width and a gap, 184 for two of 84. The limit to the row's width
    // keeps the footer from going negative.
    const auto reserved = juce::jmin (row.getWidth(),
                                      (input.hasNext ? input.nextButtonWidth + buttonGap : 0)
                                          + (input.hasBack ? input.backButtonWidth + buttonGap : 0));

    layout.footer = { row.getX(), row.getY(), row.getWidth() - reserved, rowHeight };

    auto buttons = row.removeFromRight (reserved);
    // Buttons sit at the bottom of the row: beside a footer 60 high they start 28 below its top.
    const auto buttonTop = row.getBottom() - juce::jmin (buttonHeight, row.getHeight());

    auto place = [&] (int width)
    {
        auto strip = buttons.removeFromRight (width);
        return juce::Rectangle<int> (strip.getX(), buttonTop, strip.getWidth(), buttonHeight);
    };

    // Next takes the right end first, so in a narrow row Back is the one squeezed: with 100
    // reserved, Next gets 84 and Back 8.
    if (input.hasNext)
    {
        layout.next = place (input.nextButtonWidth);
        buttons.removeFromRight (buttonGap);
    }

    if (input.hasBack)
        layout.back = place (input.backButtonWidth);

    return layout;
}
