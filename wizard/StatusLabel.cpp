/*
 * Lets a label show one text and give screen readers another. setTextSpokenAs stores the pair,
 * getSpokenText decides which applies, and the accessibility handler asks it for the title
 * whenever one is wanted, while its text value stays the shown text.
 */
#include "wizard/StatusLabel.h"

namespace
{
class StatusLabelAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit StatusLabelAccessibilityHandler (StatusLabel& labelToRead)
        : juce::AccessibilityHandler (labelToRead, juce::AccessibilityRole::label, {},
                                      { std::make_unique<TextValue> (labelToRead) }),
          label (labelToRead)
    {
    }

    juce::String getTitle() const override { return label.getSpokenText(); }
    juce::String getHelp() const override { return label.getTooltip(); }

private:
    class TextValue : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit TextValue (StatusLabel& labelToRead) : label (labelToRead) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return label.getText(); }
        // The value is read-only, so a text sent by a screen reader is ignored.
        void setValueAsString (const juce::String&) override {}

    private:
        StatusLabel& label;
    };

    StatusLabel& label;
};
} // namespace

void StatusLabel::setTextSpokenAs (const juce::String& shown, const juce::String& spoken)
{
    // Stored before setText, so that whatever reads the spoken text during that call finds the new
    // pair.
    spokenName = spoken;
    spokenFor = shown;
    setText (shown, juce::dontSendNotification);
}

juce::String StatusLabel::getSpokenText() const
{
    const auto shown = getText();
    // After a plain setText with other words the stored name no longer fits, and the shown text is
    // spoken instead.
    return shown == spokenFor ? spokenName : shown;
}

std::unique_ptr<juce::AccessibilityHandler> StatusLabel::createAccessibilityHandler()
{
    return std::make_unique<StatusLabelAccessibilityHandler> (*this);
}
