/*
 * Lays out and runs the language selector: an icon and a caption in one row, the drop-down list
 * below. The list is filled from the model's languages, and each item carries its entry's itemId,
 * which languageChosen uses to find the entry again. resized stores the icon's area for paint to
 * draw in. Without a model the list stays empty and no icon is drawn.
 */
#include "localisation/LangSelect.h"

#include "model/InstallerModel.h"
#include "wizard/MainComponent.h"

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
    // Each size is cut to the space still left, so no strip gets a negative size. For 200 by 50: w
    // 140, t 22, i 12, g 2, f 4, which puts the caption at x 14, 126 wide, and the box at y 26, 24
    // high.
    const auto w = juce::jmin (width, maxWidth);
    const auto t = juce::jmin (height, captionHeight);
    const auto i = juce::jmin (w, iconWidth);
    const auto g = juce::jmin (w - i, iconGap);
    const auto f = juce::jmin (height - t, boxGap);

    return { juce::Rectangle<int> (0, iconTop, i, juce::jmax (t - 2 * iconTop, 0)).toFloat(),
             { i + g, captionTop, w - i - g, t },
             { 0, t + f, w, height - t - f } };
}

LangSelect::LangSelect()
{
    captionLabel.setJustificationType (juce::Justification::centredLeft);

    if (auto* model = InstallerModel::getInstance())
    {
        for (const auto& entry : model->languages)
            languageBox.addItem (juce::String::fromUTF8 (entry.displayName.c_str()), entry.itemId);

        // Shows the language already in use without a notification, so that building the selector
        // does not count as a choice.
        if (model->currentLanguage != nullptr)
            languageBox.setSelectedId (model->currentLanguage->itemId, juce::dontSendNotification);
    }

    languageBox.onChange = [this] { languageChosen(); };

    addAndMakeVisible (captionLabel);
    addAndMakeVisible (languageBox);
}

void LangSelect::paint (juce::Graphics& g)
{
    if (auto* model = InstallerModel::getInstance(); model != nullptr && model->globeIcon != nullptr)
        model->globeIcon->drawWithin (g, iconBounds, juce::RectanglePlacement::fillDestination, 1.0f);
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
    auto* model = InstallerModel::getInstance();

    if (model == nullptr)
        return;

    // With nothing selected this is 0, which no entry uses as its itemId; the model then keeps its
    // language, but the page below is still updated.
    const auto chosenId = languageBox.getSelectedId();

    for (const auto& entry : model->languages)
    {
        if (entry.itemId == chosenId)
        {
            model->setLanguage (entry);
            break;
        }
    }

    // Looks the window up without creating one as a side effect of choosing a language.
    if (auto* main = MainComponent::getInstanceWithoutCreating())
    {
        if (auto* page = main->currentPage())
            page->updateUI();

        main->repaint();
    }
}
