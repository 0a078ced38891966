#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A turning spinner icon, shown while the wizard waits for something.
class BusyIndicator : public juce::Component, private juce::Timer
{
public:
    explicit BusyIndicator (const juce::Drawable* icon);
    ~BusyIndicator() override;

    void setSpinning (bool shouldSpin);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    const juce::Drawable* icon;
    float angle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusyIndicator)
};
