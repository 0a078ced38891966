#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text caret that blinks only while its editor has the keyboard focus, and
// then, as GTK's does, for ten seconds after the caret last moved, after which
// it stays on. The framework's caret keeps its blink timer running for as
// long as the editor lives, waking the program three times a second even
// with nothing to draw once the focus has moved on.
class FocusedCaret : public juce::CaretComponent
{
public:
    explicit FocusedCaret (juce::Component* keyFocusOwner);
    ~FocusedCaret() override;

    // The editor calls this as the caret moves and as it gains or loses the
    // focus: the blink starts or stops here.
    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

private:
    class Blink : public juce::Timer
    {
    public:
        explicit Blink (FocusedCaret& caretToBlink) : caret (caretToBlink) {}
        void timerCallback() override;

    private:
        FocusedCaret& caret;
    };

    bool shouldBeShown() const;

    juce::Component* owner;
    int blinksLeft = 0;
    Blink blink { *this };

    JUCE_DECLARE_NON_COPYABLE (FocusedCaret)
};
