#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where the parts of the language selector go in a component of the given size.
struct LangSelectLayout
{
    juce::Rectangle<float> icon;
    juce::Rectangle<int> caption;
    juce::Rectangle<int> languageBox;
};

LangSelectLayout layoutLangSelect (int width, int height);

// The globe, the "Language" caption and a combo box of the model's languages.
// Picking a language makes it current and refreshes the current page.
class LangSelect : public juce::Component
{
public:
    LangSelect();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label captionLabel;
    juce::ComboBox languageBox;
    juce::Rectangle<float> iconBounds;

private:
    void languageChosen();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LangSelect)
};
