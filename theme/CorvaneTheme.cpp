#include "theme/CorvaneTheme.h"

CorvaneTheme::CorvaneTheme() = default;
CorvaneTheme::~CorvaneTheme() = default;

CorvaneTheme& CorvaneTheme::current()
{
    return dynamic_cast<CorvaneTheme&> (juce::LookAndFeel::getDefaultLookAndFeel());
}

void CorvaneTheme::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                  bool vertical, int thumbStart, int thumbSize, bool over, bool down)
{
    LookAndFeel_V4::drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, over, down);
}

juce::Font CorvaneTheme::getTextButtonFont (juce::TextButton& b, int h) { return LookAndFeel_V4::getTextButtonFont (b, h); }
void CorvaneTheme::drawPopupMenuBackground (juce::Graphics& g, int w, int h) { LookAndFeel_V4::drawPopupMenuBackground (g, w, h); }

void CorvaneTheme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool sep, bool active, bool hi,
                                      bool ticked, bool sub, const juce::String& text, const juce::String& shortcut,
                                      const juce::Drawable* icon, const juce::Colour* colour)
{
    LookAndFeel_V4::drawPopupMenuItem (g, area, sep, active, hi, ticked, sub, text, shortcut, icon, colour);
}

void CorvaneTheme::getIdealPopupMenuItemSize (const juce::String& t, bool s, int h, int& w, int& ih)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (t, s, h, w, ih);
}

void CorvaneTheme::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&) {}

void CorvaneTheme::drawMenuBarItem (juce::Graphics& g, int w, int h, int i, const juce::String& t, bool o, bool m, bool b, juce::MenuBarComponent& c)
{
    LookAndFeel_V4::drawMenuBarItem (g, w, h, i, t, o, m, b, c);
}

juce::Font CorvaneTheme::getLabelFont (juce::Label& l) { return LookAndFeel_V4::getLabelFont (l); }

void CorvaneTheme::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                     juce::Slider::SliderStyle st, juce::Slider& s)
{
    LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, p, mn, mx, st, s);
}

void CorvaneTheme::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool v, bool o, bool d)
{
    LookAndFeel_V4::drawStretchableLayoutResizerBar (g, w, h, v, o, d);
}
