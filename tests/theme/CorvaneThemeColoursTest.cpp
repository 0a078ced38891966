/*
 * Checks the colours a CorvaneTheme answers for JUCE's component colour ids against one table of
 * expected values. The table is first checked for its length and for repeated ids, then each row
 * is looked up in a freshly built theme, and last a few ids that have no row are compared with a
 * plain LookAndFeel_V4. The tests share only the constant table and the hex helper, so they can
 * run in any order. A deliberate change of a theme colour needs the matching row changed as well.
 */
#include "theme/CorvaneTheme.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace
{
// One expected colour. The rows hold plain values, so the table can mix ids that come from JUCE's
// enums with ids written as raw numbers.
struct ColourCase
{
    // Only used in failure messages; the lookup goes by id, so a misspelt name would not fail a
    // test but would point the reader to the wrong row.
    const char* name;
    // An int because each JUCE component declares its ids in an enum of its own, and the
    // look-and-feel takes them all as int. Two rows must not share a value.
    int id;
    // Alpha is the top byte, then red, green and blue. 0x1A000000 is therefore black at 26/255,
    // about a tenth opaque, and 0x66464747 is a grey at 102/255, or 40 percent. 0x00000000 is a
    // real expectation too: the id has to be set, and set to fully transparent.
    juce::uint32 argb;
};

using namespace juce;

// Components from modules the program does not link are named by their raw ids.
const ColourCase colourCases[] = {
    { "ResizableWindow::backgroundColourId", ResizableWindow::backgroundColourId, 0xFFF5F5F5 },

    { "TextEditor::backgroundColourId", TextEditor::backgroundColourId, 0xFFFAFAFA },
    { "PropertyComponent::backgroundColourId", PropertyComponent::backgroundColourId, 0xFFFAFAFA },
    { "TextPropertyComponent::backgroundColourId", TextPropertyComponent::backgroundColourId, 0xFFFAFAFA },
    { "BooleanPropertyComponent::backgroundColourId", BooleanPropertyComponent::backgroundColourId, 0xFFFAFAFA },
    { "ListBox::backgroundColourId", ListBox::backgroundColourId, 0xFFFAFAFA },
    { "Slider::backgroundColourId", Slider::backgroundColourId, 0xFFFAFAFA },
    { "AlertWindow::backgroundColourId", AlertWindow::backgroundColourId, 0xFFFAFAFA },
    { "ProgressBar::backgroundColourId", ProgressBar::backgroundColourId, 0xFFFAFAFA },
    { "BubbleComponent::backgroundColourId", BubbleComponent::backgroundColourId, 0xFFFAFAFA },
    { "CodeEditorComponent::backgroundColourId", 0x1004500, 0xFFFAFAFA },
    { "ColourSelector::backgroundColourId", 0x1007000, 0xFFFAFAFA },
    { "KeyMappingEditorComponent::backgroundColourId", 0x100ad00, 0xFFFAFAFA },
    { "SidePanel::backgroundColour", SidePanel::backgroundColour, 0xFFFAFAFA },
    { "PopupMenu::backgroundColourId", PopupMenu::backgroundColourId, 0xFFFAFAFA },
    { "PopupMenu::headerTextColourId", PopupMenu::headerTextColourId, 0xFFFAFAFA },
    { "TextButton::buttonColourId", TextButton::buttonColourId, 0xFFFAFAFA },
    { "ComboBox::textColourId", ComboBox::textColourId, 0xFFFAFAFA },

    { "FileSearchPathListComponent::backgroundColourId", FileSearchPathListComponent::backgroundColourId, 0xFFF5F5F5 },
    { "FileBrowserComponent::currentPathBoxBackgroundColourId", FileBrowserComponent::currentPathBoxBackgroundColourId, 0xFFF5F5F5 },
    { "FileBrowserComponent::filenameBoxBackgroundColourId", FileBrowserComponent::filenameBoxBackgroundColourId, 0xFFF5F5F5 },

    { "TreeView::dragAndDropIndicatorColourId", TreeView::dragAndDropIndicatorColourId, 0x1A000000 },
    { "TextPropertyComponent::outlineColourId", TextPropertyComponent::outlineColourId, 0x1A000000 },
    { "BooleanPropertyComponent::outlineColourId", BooleanPropertyComponent::outlineColourId, 0x1A000000 },
    { "ListBox::outlineColourId", ListBox::outlineColourId, 0x1A000000 },
    { "Slider::textBoxOutlineColourId", Slider::textBoxOutlineColourId, 0x1A000000 },
    { "AlertWindow::outlineColourId", AlertWindow::outlineColourId, 0x1A000000 },
    { "TabbedComponent::outlineColourId", TabbedComponent::outlineColourId, 0x1A000000 },
    { "TabbedButtonBar::frontOutlineColourId", TabbedButtonBar::frontOutlineColourId, 0x1A000000 },
    { "GroupComponent::outlineColourId", GroupComponent::outlineColourId, 0x1A000000 },
    { "BubbleComponent::outlineColourId", BubbleComponent::outlineColourId, 0x1A000000 },
    { "LassoComponent::lassoOutlineColourId", 0x1000441, 0x1A000000 },
    { "TextEditor::focusedOutlineColourId", TextEditor::focusedOutlineColourId, 0x1A000000 },
    { "ComboBox::buttonColourId", ComboBox::buttonColourId, 0x1A000000 },
    { "ComboBox::outlineColourId", ComboBox::outlineColourId, 0x1A000000 },
    { "ComboBox::focusedOutlineColourId", ComboBox::focusedOutlineColourId, 0x1A000000 },

    { "ToggleButton::textColourId", ToggleButton::textColourId, 0xFF4E4E4E },
    { "ToggleButton::tickColourId", ToggleButton::tickColourId, 0xFF4E4E4E },
    { "Label::textColourId", Label::textColourId, 0xFF4E4E4E },
    { "Label::textWhenEditingColourId", Label::textWhenEditingColourId, 0xFF4E4E4E },
    { "PropertyComponent::labelTextColourId", PropertyComponent::labelTextColourId, 0xFF4E4E4E },
    { "TextPropertyComponent::textColourId", TextPropertyComponent::textColourId, 0xFF4E4E4E },
    { "ListBox::textColourId", ListBox::textColourId, 0xFF4E4E4E },
    { "Slider::textBoxTextColourId", Slider::textBoxTextColourId, 0xFF4E4E4E },
    { "DocumentWindow::textColourId", DocumentWindow::textColourId, 0xFF4E4E4E },
    { "AlertWindow::textColourId", AlertWindow::textColourId, 0xFF4E4E4E },
    { "DrawableButton::textColourId", DrawableButton::textColourId, 0xFF4E4E4E },
    { "GroupComponent::textColourId", GroupComponent::textColourId, 0xFF4E4E4E },
    { "CodeEditorComponent::defaultTextColourId", 0x1004503, 0xFF4E4E4E },
    { "ColourSelector::labelTextColourId", 0x1007001, 0xFF4E4E4E },
    { "KeyMappingEditorComponent::textColourId", 0x100ad01, 0xFF4E4E4E },
    { "FileChooserDialogBox::titleTextColourId", FileChooserDialogBox::titleTextColourId, 0xFF4E4E4E },
    { "SidePanel::titleTextColour", SidePanel::titleTextColour, 0xFF4E4E4E },
    { "PopupMenu::textColourId", PopupMenu::textColourId, 0xFF4E4E4E },
    { "PopupMenu::highlightedTextColourId", PopupMenu::highlightedTextColourId, 0xFF4E4E4E },
    { "TextButton::textColourOnId", TextButton::textColourOnId, 0xFF4E4E4E },
    { "TextButton::textColourOffId", TextButton::textColourOffId, 0xFF4E4E4E },
    { "ComboBox::backgroundColourId", ComboBox::backgroundColourId, 0xFF4E4E4E },
    { "ComboBox::arrowColourId", ComboBox::arrowColourId, 0xFF4E4E4E },

    { "LassoComponent::lassoFillColourId", 0x1000440, 0xFF464747 },
    { "CodeEditorComponent::lineNumberTextId", 0x1004505, 0xFF464747 },
    { "SidePanel::dismissButtonNormalColour", SidePanel::dismissButtonNormalColour, 0xFF464747 },

    { "TooltipWindow::textColourId", TooltipWindow::textColourId, 0xFF404040 },
    { "DrawableButton::backgroundOnColourId", DrawableButton::backgroundOnColourId, 0xFF404040 },
    { "DirectoryContentsDisplayComponent::highlightedTextColourId", DirectoryContentsDisplayComponent::highlightedTextColourId, 0xFF404040 },

    { "Slider::trackColourId", Slider::trackColourId, 0xFF868787 },
    { "ProgressBar::foregroundColourId", ProgressBar::foregroundColourId, 0xFF868787 },
    { "TooltipWindow::backgroundColourId", TooltipWindow::backgroundColourId, 0xFF868787 },
    { "DrawableButton::backgroundColourId", DrawableButton::backgroundColourId, 0xFF868787 },
    { "DirectoryContentsDisplayComponent::highlightColourId", DirectoryContentsDisplayComponent::highlightColourId, 0xFF868787 },

    { "DirectoryContentsDisplayComponent::textColourId", DirectoryContentsDisplayComponent::textColourId, 0xFF4E4E4E },
    { "FileBrowserComponent::currentPathBoxTextColourId", FileBrowserComponent::currentPathBoxTextColourId, 0xFF4E4E4E },
    { "FileBrowserComponent::currentPathBoxArrowColourId", FileBrowserComponent::currentPathBoxArrowColourId, 0xFF4E4E4E },
    { "FileBrowserComponent::filenameBoxTextColourId", FileBrowserComponent::filenameBoxTextColourId, 0xFF4E4E4E },

    { "Toolbar::backgroundColourId", Toolbar::backgroundColourId, 0xFF5F5F66 },

    { "Toolbar::separatorColourId", Toolbar::separatorColourId, 0xFFC4C4C4 },
    { "Toolbar::labelTextColourId", Toolbar::labelTextColourId, 0xFFC4C4C4 },
    { "Toolbar::editingModeOutlineColourId", Toolbar::editingModeOutlineColourId, 0xFFC4C4C4 },

    { "ToggleButton::tickDisabledColourId", ToggleButton::tickDisabledColourId, 0x804E4E4E },
    { "Slider::textBoxBackgroundColourId", Slider::textBoxBackgroundColourId, 0x00FAFAFA },
    { "Slider::textBoxHighlightColourId", Slider::textBoxHighlightColourId, 0x66464747 },
    { "CodeEditorComponent::highlightColourId", 0x1004502, 0x66464747 },
    { "TabbedButtonBar::tabOutlineColourId", TabbedButtonBar::tabOutlineColourId, 0x80000000 },
    { "TextEditor::outlineColourId", TextEditor::outlineColourId, 0x99000000 },
    { "CodeEditorComponent::lineNumberBackgroundId", 0x1004504, 0x80868787 },
    { "Toolbar::buttonMouseOverBackgroundColourId", Toolbar::buttonMouseOverBackgroundColourId, 0x4D515151 },
    { "Toolbar::buttonMouseDownBackgroundColourId", Toolbar::buttonMouseDownBackgroundColourId, 0x901A1A1A },
    { "HyperlinkButton::textColourId", HyperlinkButton::textColourId, 0xFF2E2E94 },
    { "PopupMenu::highlightedBackgroundColourId", PopupMenu::highlightedBackgroundColourId, 0xFFD0D0D0 },
    { "TextButton::buttonOnColourId", TextButton::buttonOnColourId, 0xFFFAFAFA },
    { "SidePanel::shadowBaseColour", SidePanel::shadowBaseColour, 0xFFB2B2B2 },
    { "SidePanel::dismissButtonOverColour", SidePanel::dismissButtonOverColour, 0xFF323232 },
    { "SidePanel::dismissButtonDownColour", SidePanel::dismissButtonDownColour, 0xFF7A7B7B },

    { "ScrollBar::thumbColourId", ScrollBar::thumbColourId, 0xFFB2B2B2 },
    { "TextEditor::textColourId", TextEditor::textColourId, 0xFF4E4E4E },
    { "TextEditor::highlightedTextColourId", TextEditor::highlightedTextColourId, 0xFF4E4E4E },
    { "CaretComponent::caretColourId", CaretComponent::caretColourId, 0xFF4E4E4E },
    { "TextEditor::highlightColourId", TextEditor::highlightColourId, 0x3327A4BF },

    { "Label::backgroundColourId", Label::backgroundColourId, 0x00000000 },
    { "Label::outlineColourId", Label::outlineColourId, 0x00000000 },
    { "ScrollBar::backgroundColourId", ScrollBar::backgroundColourId, 0x00000000 },
    { "ScrollBar::trackColourId", ScrollBar::trackColourId, 0x00000000 },
    { "TreeView::linesColourId", TreeView::linesColourId, 0x00000000 },
    { "TreeView::backgroundColourId", TreeView::backgroundColourId, 0x00000000 },
    { "TreeView::selectedItemBackgroundColourId", TreeView::selectedItemBackgroundColourId, 0x00000000 },
    { "TreeView::oddItemsColourId", TreeView::oddItemsColourId, 0x00000000 },
    { "TreeView::evenItemsColourId", TreeView::evenItemsColourId, 0x00000000 },
    { "TooltipWindow::outlineColourId", TooltipWindow::outlineColourId, 0x00000000 },
    { "TabbedComponent::backgroundColourId", TabbedComponent::backgroundColourId, 0x00000000 },
    { "DrawableButton::textColourOnId", DrawableButton::textColourOnId, 0x00000000 },
    { "TextEditor::shadowColourId", TextEditor::shadowColourId, 0x00000000 },
};

// Formats a colour as eight upper-case hex digits, so that a failed comparison prints values which
// can be matched with the table by eye instead of large decimal numbers.
juce::String hex (juce::uint32 argb)
{
    // The conversion drops leading zeros, which would hide a low alpha: 0x00FAFAFA comes out as
    // fafafa and is padded to 00FAFAFA, and 0x1A000000 already has its eight digits. Since no
    // digit is lost, comparing two strings is as strict as comparing the numbers.
    return juce::String::toHexString ((int) argb).paddedLeft ('0', 8).toUpperCase();
}
} // namespace

// Guards the table itself. The other tests walk over its rows or rely on what it leaves out, so a
// row dropped or repeated by mistake would otherwise go unnoticed.
TEST (CorvaneThemeColours, TableCoversDistinctIdentifiers)
{
    // A set keeps one copy of each id, so its size falls below the number of rows as soon as two
    // rows share an id.
    std::set<int> ids;

    for (const auto& c : colourCases)
        ids.insert (c.id);

    // Adding or removing a row needs this number changed too, which makes a change in coverage a
    // deliberate step.
    EXPECT_EQ (std::size (colourCases), 111u);
    // If a row were copied and its id left as it was, the table would have its 111 rows but the
    // set only 110 ids. The same happens when a raw id is mistyped into one that another row uses.
    EXPECT_EQ (ids.size(), std::size (colourCases));
}

// Looks up every row in the theme alone, with no component involved, so the result does not depend
// on colours set on a component or its parents.
TEST (CorvaneThemeColours, EveryIdentifierGetsItsColour)
{
    // Built directly and never made the default look-and-feel, so nothing global has to be
    // restored afterwards.
    CorvaneTheme theme;

    for (const auto& c : colourCases)
    {
        // Tells an id that was never set from one set to a wrong colour. Both checks are
        // non-fatal, so a single run lists all the rows that differ, each by its name.
        EXPECT_TRUE (theme.isColourSpecified (c.id)) << c.name;
        // The whole value is compared, including red, green and blue under zero alpha: 0x00FAFAFA
        // and 0x00000000 look the same on screen but are different here.
        EXPECT_EQ (hex (theme.findColour (c.id).getARGB()), hex (c.argb)) << c.name;
    }
}

// Shows that the theme leaves ids without a row at their LookAndFeel_V4 values. An id used here
// must stay out of the table; once the theme gives it a colour of its own, it belongs in a row
// instead.
TEST (CorvaneThemeColours, IdentifiersOutsideTheTableKeepTheBaseColours)
{
    CorvaneTheme theme;
    // The expected values come from a live LookAndFeel_V4 rather than from constants, so they
    // follow the JUCE version the tests are built with.
    juce::LookAndFeel_V4 base;

    // The casts give the list a single element type; enum values and a plain int together would
    // not let the compiler deduce one. An id has no name here, so a failure prints it in hex.
    for (auto id : { (int) Slider::thumbColourId, (int) Slider::rotarySliderFillColourId, 0x1005000 })
        EXPECT_EQ (theme.findColour (id), base.findColour (id)) << hex ((juce::uint32) id);
}
