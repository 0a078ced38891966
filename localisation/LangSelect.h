/*
 * Pairs a caption with a drop-down language list, and keeps the icon's area between layout and
 * painting.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LangSelect : public juce::Component
{
public:
    LangSelect() { addAndMakeVisible (captionLabel); addAndMakeVisible (languageBox); }

    juce::Label captionLabel;
    juce::ComboBox languageBox;
    juce::Rectangle<float> iconBounds;
};
