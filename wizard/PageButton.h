#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button that Space presses as well as Return, so every action of the
// wizard can be reached from the keyboard.
class PageButton : public juce::TextButton
{
public:
    PageButton() = default;

    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageButton)
};
