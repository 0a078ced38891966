/*
 * Checks how an installer page places its parts and when it refreshes itself. The layout tests
 * call layOutPage with plain numbers and need no component. The refresh tests build a small page
 * that counts its updates, ask for refreshes and then drain the message queue, since a requested
 * refresh runs only from the message loop. The last test joins the two by comparing a real page's
 * buttons with the rectangles the layout gives.
 */
#include "support/JucePrinters.h"
#include "support/MessageLoop.h"
#include "wizard/InstallerPage.h"
#include "wizard/PageLayout.h"

#include <gtest/gtest.h>

using testing_support::pumpUntil;

namespace
{
using R = juce::Rectangle<int>;

// Runs the message loop until everything posted so far has run: the queue is
// first in, first out, so a call posted now runs after all of them.
bool drainMessageQueue()
{
    // Shared ownership, because the posted call can still be in the queue if the pump gives up and
    // this function returns first.
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return pumpUntil ([reached] { return *reached; });
}

PageLayoutInput welcomeLikePage (int width, int height)
{
    PageLayoutInput input;
    input.bounds = { 0, 0, width, height };
    input.descriptionHeight = 64;
    input.contentHeight = 32;
    input.footerHeight = 51;
    input.hasNext = true;
    input.hasBack = false;
    return input;
}

TEST (PageLayout, WelcomePageAt640x436)
{
    // Side margins of 24 leave 640 - 48 = 592. The upper strips are 12 apart: the title ends at 96
    // and the description starts at 108. The footer and Next both end at 420, 16 above the bottom,
    // with 8 between them (524 to 532).
    const auto layout = layOutPage (welcomeLikePage (640, 436));

    EXPECT_EQ (R (24, 48, 592, 48), layout.title);
    EXPECT_EQ (R (24, 108, 592, 64), layout.description);
    EXPECT_EQ (R (24, 184, 592, 32), layout.content);
    EXPECT_EQ (R (24, 228, 592, 48), layout.hint);
    EXPECT_EQ (R (24, 369, 500, 51), layout.footer);
    EXPECT_EQ (R (532, 388, 84, 32), layout.next);
}

TEST (PageLayout, BackButtonSitsLeftOfNextAndNarrowsTheFooter)
{
    auto input = welcomeLikePage (640, 436);
    input.hasBack = true;
    // With no footer content the strip still gets the buttons' height of 32. Its width is what
    // Back leaves: 440 - 8 - 24 = 408.
    input.footerHeight = 0;
    const auto layout = layOutPage (input);

    EXPECT_EQ (R (532, 388, 84, 32), layout.next);
    EXPECT_EQ (R (440, 388, 84, 32), layout.back);
    EXPECT_EQ (R (24, 388, 408, 32), layout.footer);
}

TEST (PageLayout, WithoutNextBackSitsFlushRight)
{
    auto input = welcomeLikePage (640, 436);
    input.hasBack = true;
    input.hasNext = false;
    const auto layout = layOutPage (input);

    EXPECT_EQ (R (532, 388, 84, 32), layout.back);
    EXPECT_EQ (500, layout.footer.getWidth());
}

TEST (PageLayout, WiderNextButtonStaysFlushRight)
{
    auto input = welcomeLikePage (640, 436);
    // The right edge stays at 616, so the button grows to the left: 616 - 150 = 466, and the
    // footer shrinks to 466 - 8 - 24 = 434.
    input.nextButtonWidth = 150;
    const auto layout = layOutPage (input);

    EXPECT_EQ (R (466, 388, 150, 32), layout.next);
    EXPECT_EQ (434, layout.footer.getWidth());
}

TEST (PageLayout, TinyPageClampsStripsButKeepsOwnHeights)
{
    // The margins alone need 48 of the 40 pixels, so the footer width clamps to 0 where plain
    // subtraction would go negative. Heights are kept even though the strips no longer fit into
    // 60.
    const auto layout = layOutPage (welcomeLikePage (40, 60));

    for (auto r : { layout.title, layout.description, layout.content, layout.hint, layout.footer, layout.next })
    {
        EXPECT_GE (r.getWidth(), 0);
        EXPECT_GE (r.getHeight(), 0);
    }

    EXPECT_EQ (64, layout.description.getHeight());
    EXPECT_EQ (32, layout.content.getHeight());
    EXPECT_EQ (51, layout.footer.getHeight());
    EXPECT_EQ (32, layout.next.getHeight());
    EXPECT_EQ (0, layout.footer.getWidth());
}

class CountingPage : public InstallerPage
{
public:
    explicit CountingPage (std::function<void (CountingPage&)> duringUpdate = {}) : whileUpdating (std::move (duringUpdate))
    {
        addPageComponents();
    }

    // The count goes up before the hook runs, so a hook sees 1 during the first update.
    void updateUI() override
    {
        InstallerPage::updateUI();
        ++updates;
        if (whileUpdating)
            whileUpdating (*this);
    }

    int updates = 0;
    std::function<void (CountingPage&)> whileUpdating;
};

TEST (PageRefresh, RequestsInOneTurnGiveOneUpdateAndALaterRequestAnother)
{
    CountingPage page;
    page.requestUpdateUI();
    page.requestUpdateUI();
    page.requestUpdateUI();
    EXPECT_EQ (0, page.updates) << "a request refreshes from the message loop, not at once";

    ASSERT_TRUE (drainMessageQueue());
    EXPECT_EQ (1, page.updates);
    EXPECT_EQ (juce::String ("Next"), page.getNextButton().getButtonText());

    page.requestUpdateUI();
    ASSERT_TRUE (drainMessageQueue());
    EXPECT_EQ (2, page.updates) << "a request after the refresh ran needs a refresh of its own";

    ASSERT_TRUE (drainMessageQueue());
    EXPECT_EQ (2, page.updates);
}

TEST (PageRefresh, RequestFromWithinUpdateIsAbsorbed)
{
    // The check for 1 limits the nested request to the first update, so the hook cannot keep
    // asking for ever.
    CountingPage page ([] (CountingPage& p) { if (p.updates == 1) p.requestUpdateUI(); });
    page.requestUpdateUI();
    ASSERT_TRUE (drainMessageQueue());

    EXPECT_EQ (1, page.updates);
}

TEST (PageRefresh, DirectUpdateLeavesAQueuedRefreshInPlace)
{
    CountingPage page;
    page.requestUpdateUI();
    // Runs at once and does not cancel the request above: one direct update plus one queued gives
    // 2.
    page.updateUI();
    ASSERT_TRUE (drainMessageQueue());

    EXPECT_EQ (2, page.updates);
}

TEST (PageRefresh, DestroyedPageIgnoresItsQueuedRefresh)
{
    // Declared outside the inner scope because it is read after the page is gone, when the queue
    // still holds the page's request.
    bool updatedAfterDestruction = false;

    {
        CountingPage page ([&] (CountingPage&) { updatedAfterDestruction = true; });
        page.requestUpdateUI();
    }

    ASSERT_TRUE (drainMessageQueue());
    EXPECT_FALSE (updatedAfterDestruction);
}

TEST (PageSlots, DefaultSlotsAreChildrenInFocusOrder)
{
    CountingPage page;
    page.setSize (640, 436);

    ASSERT_EQ (7, page.getNumChildComponents());
    EXPECT_EQ (&page.getTitleLabel(), page.getChildComponent (0));
    EXPECT_EQ (&page.getDescriptionLabel(), page.getChildComponent (1));
    EXPECT_EQ (page.getContentComponent(), page.getChildComponent (2));
    EXPECT_EQ (&page.getHintLabel(), page.getChildComponent (3));
    // Next comes before Back among the children although it sits to the right of it, at 532
    // against 440.
    EXPECT_EQ (&page.getNextButton(), page.getChildComponent (4));
    EXPECT_EQ (&page.getBackButton(), page.getChildComponent (5));
    EXPECT_EQ (page.getFooterComponent(), page.getChildComponent (6));
    EXPECT_EQ (R (532, 388, 84, 32), page.getNextButton().getBounds());
    EXPECT_EQ (R (440, 388, 84, 32), page.getBackButton().getBounds());
}
} // namespace
