#include "theme/FocusedCaret.h"

namespace
{
// The framework's own blink rate.
constexpr int blinkIntervalMs = 380;
// Ten seconds of blinking, each half a blink.
constexpr int blinksAfterMove = 10000 / blinkIntervalMs;
} // namespace

FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner) : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

FocusedCaret::~FocusedCaret() = default;

void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    const auto shown = shouldBeShown();
    setBounds (characterArea.withWidth (2));
    setVisible (shown);

    // Restarted on each move, so that a moving caret stays in sight.
    blinksLeft = blinksAfterMove;

    if (shown)
        blink.startTimer (blinkIntervalMs);
    else
        blink.stopTimer();
}

bool FocusedCaret::shouldBeShown() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusedCaret::Blink::timerCallback()
{
    if (! caret.shouldBeShown())
    {
        stopTimer();
        caret.setVisible (false);
        return;
    }

    if (--caret.blinksLeft <= 0)
    {
        stopTimer();
        caret.setVisible (true);
        return;
    }

    caret.setVisible (! caret.isVisible());
}
