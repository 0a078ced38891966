/*
 * Lays out and draws the language picker and turns a choice in its combo box into a LanguageEntry
 * for the owner. layoutLangSelect does the arithmetic apart from any component; resized applies it
 * and leaves the icon's place in iconBounds, where paint finds it. The box knows the languages by
 * itemId, so languageChosen looks the chosen id up in the list again.
 */
#include "wizard/LangSelect.h"


namespace
{
constexpr int maxWidth = 140;
constexpr int captionHeight = 22;
constexpr int iconWidth = 12;
constexpr int iconTop = 10;
constexpr int iconGap = 2;
constexpr int captionTop = -1;
constexpr int boxGap = 4;
} // namespace

// The icon strip is centred on the caption row; strips are clamped at zero.
LangSelectLayout layoutLangSelect (int width, int height)
{
    // At 200 by 60, w is 140, t 22, i 12, g 2 and f 4: the caption is 126 wide from x 14, the box
    // 34 high from y 26.
    const auto w = juce::jmin (width, maxWidth);
    const auto t = juce::jmin (height, captionHeight);
    const auto i = juce::jmin (w, iconWidth);
    const auto g = juce::jmin (w - i, iconGap);
    const auto f = juce::jmin (height - t, boxGap);

    return { juce::Rectangle<int> (0, iconTop, i, juce::jmax (t - 2 * iconTop, 0)).toFloat(),
             { i + g, captionTop, w - i - g, t },
             { 0, t + f, w, height - t - f } };
}

LangSelect::LangSelect (const std::vector<LanguageEntry>& languagesToOffer,
                        const LanguageEntry* current,
                        const juce::Drawable* globe)
    : languages (languagesToOffer), globeIcon (globe)
{
    captionLabel.setJustificationType (juce::Justification::centredLeft);

    for (const auto& entry : languages)
        languageBox.addItem (juce::String::fromUTF8 (entry.displayName.c_str()), entry.itemId);

    // Preselecting is silent, so the current language is not reported as a choice.
    if (current != nullptr)
        languageBox.setSelectedId (current->itemId, juce::dontSendNotification);

    languageBox.onChange = [this] { languageChosen(); };

    addAndMakeVisible (captionLabel);
    addAndMakeVisible (languageBox);
}

void LangSelect::paint (juce::Graphics& g)
{
    if (globeIcon != nullptr)
        globeIcon->drawWithin (g, iconBounds, juce::RectanglePlacement::fillDestination, 1.0f);
}

void LangSelect::resized()
{
    const auto layout = layoutLangSelect (getWidth(), getHeight());
    iconBounds = layout.icon;
    captionLabel.setBounds (layout.caption);
    languageBox.setBounds (layout.languageBox);
}

void LangSelect::languageChosen()
{
    const auto chosenId = languageBox.getSelectedId();

    // With duplicate ids the first entry wins; an id that matches no entry reports nothing.
    for (const auto& entry : languages)
    {
        if (entry.itemId == chosenId)
        {
            if (onLanguageChanged)
                onLanguageChanged (entry);

            return;
        }
    }
}
