/*
 * Fills JUCE's colour table with a light palette and supplies the drawing and sizing of popup
 * menus, the fonts of buttons and labels, and the text caret. The constructor copies the colour
 * members, or shades derived from them, into the table by colour id, and the menu drawing reads
 * them back with findColour. Changing a member after construction therefore leaves the table as it
 * was. Menu rows are measured in one method and drawn in another, and both tie the font height to
 * the row height by the factor 1.3, so the two must change together.
 */
#include "theme/CorvaneTheme.h"

#include "theme/FocusedCaret.h"

namespace
{
// Colour ids of components that live in modules this program does not link;
// the values are the framework's own.
constexpr int lassoFillColourId = 0x1000440;
constexpr int lassoOutlineColourId = 0x1000441;
constexpr int codeEditorBackgroundColourId = 0x1004500;
constexpr int codeEditorHighlightColourId = 0x1004502;
constexpr int codeEditorDefaultTextColourId = 0x1004503;
constexpr int codeEditorLineNumberBackgroundId = 0x1004504;
constexpr int codeEditorLineNumberTextId = 0x1004505;
constexpr int colourSelectorBackgroundColourId = 0x1007000;
constexpr int colourSelectorLabelTextColourId = 0x1007001;
constexpr int keyMappingEditorBackgroundColourId = 0x100ad00;
constexpr int keyMappingEditorTextColourId = 0x100ad01;

// Shared by the separator line and the one-pixel frame around a menu.
const juce::Colour separatorColour { 0xFF2D2D2D };

// Setting an id again replaces its colour, so if an id stood in two lists the later call in the
// constructor would win.
void setColours (juce::LookAndFeel& lf, juce::Colour colour, std::initializer_list<int> ids)
{
    for (auto id : ids)
        lf.setColour (id, colour);
}
} // namespace

// The base class has already filled the table with its own scheme and the colour members have
// their values when this body runs. An id that is not listed here keeps the base class's colour.
CorvaneTheme::CorvaneTheme()
{
    using namespace juce;

    setColours (*this, windowBackground, { ResizableWindow::backgroundColourId });
    setColours (*this, widgetBackground,
                { TextEditor::backgroundColourId, PropertyComponent::backgroundColourId,
                  TextPropertyComponent::backgroundColourId, BooleanPropertyComponent::backgroundColourId,
                  ListBox::backgroundColourId, Slider::backgroundColourId, AlertWindow::backgroundColourId,
                  ProgressBar::backgroundColourId, BubbleComponent::backgroundColourId,
                  codeEditorBackgroundColourId, colourSelectorBackgroundColourId,
                  keyMappingEditorBackgroundColourId, SidePanel::backgroundColour,
                  PopupMenu::backgroundColourId, PopupMenu::headerTextColourId,
                  TextButton::buttonColourId, ComboBox::textColourId });
    setColours (*this, menuBackground,
                { FileSearchPathListComponent::backgroundColourId,
                  FileBrowserComponent::currentPathBoxBackgroundColourId,
                  FileBrowserComponent::filenameBoxBackgroundColourId });
    setColours (*this, outline,
                { TreeView::dragAndDropIndicatorColourId, TextPropertyComponent::outlineColourId,
                  BooleanPropertyComponent::outlineColourId, ListBox::outlineColourId,
                  Slider::textBoxOutlineColourId, AlertWindow::outlineColourId, TabbedComponent::outlineColourId,
                  TabbedButtonBar::frontOutlineColourId, GroupComponent::outlineColourId,
                  BubbleComponent::outlineColourId, lassoOutlineColourId, TextEditor::focusedOutlineColourId,
                  ComboBox::buttonColourId, ComboBox::outlineColourId, ComboBox::focusedOutlineColourId });
    // The combo box reverses the usual pair: its background takes the text colour here, while its
    // text takes widgetBackground above. Changing one of them alone can make the text unreadable.
    setColours (*this, defaultText,
                { ToggleButton::textColourId, ToggleButton::tickColourId, Label::textColourId,
                  Label::textWhenEditingColourId, PropertyComponent::labelTextColourId,
                  TextPropertyComponent::textColourId, ListBox::textColourId, Slider::textBoxTextColourId,
                  DocumentWindow::textColourId, AlertWindow::textColourId, DrawableButton::textColourId,
                  GroupComponent::textColourId, codeEditorDefaultTextColourId, colourSelectorLabelTextColourId,
                  keyMappingEditorTextColourId, FileChooserDialogBox::titleTextColourId,
                  SidePanel::titleTextColour, PopupMenu::textColourId, PopupMenu::highlightedTextColourId,
                  TextButton::textColourOnId, TextButton::textColourOffId, ComboBox::backgroundColourId,
                  ComboBox::arrowColourId });
    setColours (*this, defaultFill,
                { lassoFillColourId, codeEditorLineNumberTextId, SidePanel::dismissButtonNormalColour });
    setColours (*this, highlightedText,
                { TooltipWindow::textColourId, DrawableButton::backgroundOnColourId,
                  DirectoryContentsDisplayComponent::highlightedTextColourId });
    setColours (*this, highlightedFill,
                { Slider::trackColourId, ProgressBar::foregroundColourId, TooltipWindow::backgroundColourId,
                  DrawableButton::backgroundColourId, DirectoryContentsDisplayComponent::highlightColourId });
    setColours (*this, menuText,
                { DirectoryContentsDisplayComponent::textColourId,
                  FileBrowserComponent::currentPathBoxTextColourId,
                  FileBrowserComponent::currentPathBoxArrowColourId,
                  FileBrowserComponent::filenameBoxTextColourId });
    setColours (*this, headerBackground, { Toolbar::backgroundColourId });
    setColours (*this, headerText,
                { Toolbar::separatorColourId, Toolbar::labelTextColourId, Toolbar::editingModeOutlineColourId });

    setColours (*this, defaultText.withAlpha (0.5f), { ToggleButton::tickDisabledColourId });
    setColours (*this, widgetBackground.withAlpha (0.0f), { Slider::textBoxBackgroundColourId });
    setColours (*this, defaultFill.withAlpha (0.4f),
                { Slider::textBoxHighlightColourId, codeEditorHighlightColourId });
    // withAlpha replaces the alpha instead of scaling it. The outline colour has alpha 0x1A of
    // 255, about 10%, so these two borders at 50% and 60% come out much stronger than the plain
    // outline.
    setColours (*this, outline.withAlpha (0.5f), { TabbedButtonBar::tabOutlineColourId });
    setColours (*this, outline.withAlpha (0.6f), { TextEditor::outlineColourId });
    setColours (*this, highlightedFill.withAlpha (0.5f), { codeEditorLineNumberBackgroundId });
    // contrasting lays black over a bright colour and white over a dark one. headerOverlay is
    // white, so the button darkens, and more so when pressed (0.5) than under the mouse (0.2).
    setColours (*this, headerOverlay.contrasting (0.2f), { Toolbar::buttonMouseOverBackgroundColourId });
    setColours (*this, headerOverlay.contrasting (0.5f), { Toolbar::buttonMouseDownBackgroundColourId });
    setColours (*this, defaultText.interpolatedWith (Colours::blue, 0.4f), { HyperlinkButton::textColourId });
    setColours (*this, widgetBackground.darker (0.2f), { PopupMenu::highlightedBackgroundColourId });
    setColours (*this, widgetBackground.brighter (0.2f), { TextButton::buttonOnColourId });
    setColours (*this, widgetBackground.darker (0.4f), { SidePanel::shadowBaseColour });
    setColours (*this, defaultFill.darker (0.4f), { SidePanel::dismissButtonOverColour });
    setColours (*this, defaultFill.brighter (0.4f), { SidePanel::dismissButtonDownColour });

    setColours (*this, Colour (0xFFB2B2B2), { ScrollBar::thumbColourId });
    setColours (*this, Colour (0xFF4E4E4E),
                { TextEditor::textColourId, TextEditor::highlightedTextColourId, CaretComponent::caretColourId });
    // A bare 0x33 would be ambiguous between the uint8 and float overloads. The cast picks the one
    // that counts from 0 to 255, where 0x33 is 51, or 20% opacity.
    setColours (*this, accent.withAlpha ((uint8) 0x33), { TextEditor::highlightColourId });
    // These ids are set to transparent rather than left out, because an id left out would show the
    // base class's colour.
    setColours (*this, Colours::transparentBlack,
                { Label::backgroundColourId, Label::outlineColourId, ScrollBar::backgroundColourId,
                  ScrollBar::trackColourId, TreeView::linesColourId, TreeView::backgroundColourId,
                  TreeView::selectedItemBackgroundColourId, TreeView::oddItemsColourId,
                  TreeView::evenItemsColourId, TooltipWindow::outlineColourId, TabbedComponent::backgroundColourId,
                  DrawableButton::textColourOnId, TextEditor::shadowColourId });
}

CorvaneTheme::~CorvaneTheme() = default;

// Valid only once the theme has been installed as the default look-and-feel. With another one in
// place the cast to a reference throws std::bad_cast instead of giving null.
CorvaneTheme& CorvaneTheme::current()
{
    return dynamic_cast<CorvaneTheme&> (juce::LookAndFeel::getDefaultLookAndFeel());
}

juce::Font CorvaneTheme::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The default sans-serif name leads to the typeface set on the look-and-feel. The text leaves
    // 4 pixels of the button's height free and stops growing at 17: a button 18 high gets 14, one
    // of 21 or more gets 17.
    return { juce::Font::getDefaultSansSerifFontName(),
             juce::jmin ((float) buttonHeight - 4.0f, 17.0f),
             juce::Font::plain };
}

void CorvaneTheme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The fill covers the whole area, so the frame has to be drawn after it.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (separatorColour);
    g.drawRect (0, 0, width, height, 1);
}

// Cuts the row up from both ends: margin, icon column and submenu arrow are taken off r in turn,
// and the text gets what remains. The colour chosen near the top stays set in g and also serves
// the tick, arrow, text and shortcut.
void CorvaneTheme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                      bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                      bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                      const juce::Drawable* icon, const juce::Colour* textColour)
{
    using namespace juce;

    if (isSeparator)
    {
        // Centres a one-pixel line, 5 pixels short of each side. In a row 11 high, 5 pixels are
        // removed above it and 5 are left below.
        auto r = area.reduced (5, 0);
        r.removeFromTop (roundToInt ((float) r.getHeight() * 0.5f - 0.5f));

        g.setColour (separatorColour);
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto colour = textColour != nullptr ? *textColour : findColour (PopupMenu::textColourId);
    auto r = area.reduced (1);

    // A disabled row shows no highlight even under the mouse. On a highlighted row the theme's
    // highlight text colour replaces the item's own colour.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // The side margin shrinks with narrow menus: 3 pixels at a width of 60, and 5 from a width of
    // 100 upwards.
    r.reduce (jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Uses the height left after the one-pixel inset: a row 28 high leaves 26, which allows a font
    // of up to 20.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The column is taken even without an icon or tick, so the texts of such rows line up. A row
    // with an icon moves its text a further half column to the right.
    const auto iconArea = r.removeFromLeft (roundToInt (maxFontHeight)).toFloat();

    // The icon takes precedence: a ticked item that has one shows no tick.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        // The tick's box is two thirds of the row's height and centred in it: with r 24 high it
        // starts 4 below the top and is 16 high. Both strokes meet at the same corner point.
        const Rectangle<float> box (iconArea.getX() - 1.0f,
                                    (float) r.getY() + (float) r.getHeight() / 6.0f,
                                    iconArea.getWidth(),
                                    (float) r.getHeight() * 2.0f / 3.0f);
        const auto corner = box.getRelativePoint (0.4f, 0.8f);

        g.drawLine ({ box.getRelativePoint (0.2f, 0.5f), corner }, 1.0f);
        g.drawLine ({ corner, box.getRelativePoint (0.8f, 0.2f) }, 1.0f);
    }

    if (hasSubMenu)
    {
        // Sized from the menu font before any reduction, so the arrow does not shrink with the
        // text in a low row. Its column must come off r before the text is placed.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto arrowX = (float) r.removeFromRight ((int) arrowH).getX();
        const auto centreY = (float) r.getCentreY();

        Path arrow;
        arrow.startNewSubPath (arrowX, centreY - arrowH * 0.5f);
        arrow.lineTo (arrowX + arrowH * 0.6f, centreY);
        arrow.lineTo (arrowX, centreY + arrowH * 0.5f);
        g.strokePath (arrow, PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, Justification::centredLeft, 1);

    // The shortcut is drawn into the same rectangle as the text, aligned to the other side, so
    // only the row's width keeps them apart.
    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, Justification::centredRight, true);
    }
}

void CorvaneTheme::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                              int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // A tenth of the standard height, for example 3 pixels for 30, or 10 when no standard
        // height is given.
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    // The same limit as in drawPopupMenuItem, so that the width is measured with nearly the font
    // that is drawn. A standard height of zero or less means there is no limit.
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight ((float) standardMenuItemHeight / 1.3f);

    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (font.getHeight() * 1.3f);
    // Two row heights are added for the margins, icon column and arrow: a row 26 high gets 52
    // pixels beyond its text.
    idealWidth = font.getStringWidth (text) + 2 * idealHeight;
}

juce::Font CorvaneTheme::getLabelFont (juce::Label& label)
{
    // Works on a copy, so the label's own font setting stays as it is. Heights below 17 are
    // raised: 14 becomes 17, while 20 is kept.
    auto font = label.getFont();

    if (font.getHeight() < 17.0f)
        font.setHeight (17.0f);

    return font;
}

juce::CaretComponent* CorvaneTheme::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership of the caret, as JUCE expects of this method.
    return new FocusedCaret (keyFocusOwner);
}
