#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A label whose accessible name can leave out a part of its text that changes
// every second (a count-down): a screen reader that speaks name changes would
// otherwise repeat it on every tick. The text itself, read on request, stays
// whole.
class StatusLabel : public juce::Label
{
public:
    StatusLabel() = default;

    // Shows a text under another name; a text set in any other way is its
    // own name.
    void setTextSpokenAs (const juce::String& shown, const juce::String& spoken);

    juce::String getSpokenText() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    // The name, and the text it was given for.
    juce::String spokenName, spokenFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLabel)
};
