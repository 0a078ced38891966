#pragma once

#include "localisation/LanguageEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Where the parts of the language selector go in a component of the given size.
struct LangSelectLayout
{
    juce::Rectangle<float> icon;
    juce::Rectangle<int> caption;
    juce::Rectangle<int> languageBox;
};

LangSelectLayout layoutLangSelect (int width, int height);

// The globe, the "Language" caption and a combo box of the given languages.
// Picking one reports it through onLanguageChanged; making it current is the
// owner's business. The list and the icon must outlive the selector.
class LangSelect : public juce::Component
{
public:
    LangSelect (const std::vector<LanguageEntry>& languages, const LanguageEntry* current, const juce::Drawable* globeIcon);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label captionLabel;
    juce::ComboBox languageBox;
    juce::Rectangle<float> iconBounds;

    std::function<void (const LanguageEntry&)> onLanguageChanged;

private:
    void languageChosen();

    const std::vector<LanguageEntry>& languages;
    const juce::Drawable* globeIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LangSelect)
};
