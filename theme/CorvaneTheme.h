#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's light look-and-feel. It draws its own way only the widgets
// the program shows (buttons, labels, the language menu); the rest keep the
// framework's drawing in these colours.
class CorvaneTheme : public juce::LookAndFeel_V4
{
public:
    CorvaneTheme();
    ~CorvaneTheme() override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // The theme installed as the desktop's default; every window uses it.
    static CorvaneTheme& current();

    juce::Colour windowBackground { 0xFFF5F5F5 };
    juce::Colour widgetBackground { 0xFFFAFAFA };
    juce::Colour menuBackground { 0xFFF5F5F5 };
    juce::Colour outline { 0x1A000000 };
    juce::Colour defaultText { 0xFF4E4E4E };
    juce::Colour defaultFill { 0xFF464747 };
    juce::Colour highlightedText { 0xFF404040 };
    juce::Colour highlightedFill { 0xFF868787 };
    juce::Colour menuText { 0xFF4E4E4E };
    juce::Colour accentTranslucent { 0x8042A2C8 };
    juce::Colour shadeTranslucent { 0x0F000000 };
    juce::Colour accent { 0xFF27A4BF };
    juce::Colour headerBackground { 0xFF5F5F66 };
    juce::Colour headerText { 0xFFC4C4C4 };
    juce::Colour headerOverlay { 0x1FFFFFFF };
};
