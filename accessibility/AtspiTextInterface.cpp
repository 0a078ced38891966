/*
 * Answers the Text interface's calls and property reads from the node's snapshot in the served
 * tree. Reads are worked out on the spot, with spanAt cutting the pieces of text. Calls that would
 * move the caret or selection change nothing here: they become a setSelection request for the
 * owner, and the node shows the result only once a new tree is served.
 */
#include "accessibility/AtspiTextInterface.h"

#include <atspi/atspi-constants.h>

namespace
{
struct TextSpan
{
    // start is inclusive and end exclusive, both counted in characters of the whole text rather
    // than in bytes.
    juce::String text;
    int start = 0, end = 0;
};

// The piece of text around offset that a boundary or granularity asks for:
// a character, a word (a run without white space), or the whole text, which
// is one line in every control of this program.
TextSpan spanAt (const juce::String& text, int offset, bool wantsCharacter, bool wantsWord)
{
    const auto length = text.length();
    // Clients may send any offset. One equal to the length stays allowed, since a caret can stand
    // behind the last character.
    offset = juce::jlimit (0, length, offset);

    if (wantsCharacter)
    {
        if (offset >= length)
            return { {}, offset, offset };

        return { text.substring (offset, offset + 1), offset, offset + 1 };
    }

    if (wantsWord)
    {
        auto start = offset, end = offset;

        // In "one two", offset 1 walks back to 0 and forward to 3, then takes in the space, giving
        // "one " from 0 to 4.
        while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
            --start;

        while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
            ++end;

        // White space after a word belongs to its span, so the next word starts exactly at this
        // end; GetTextAfterOffset depends on that.
        while (end < length && juce::CharacterFunctions::isWhitespace (text[end]))
            ++end;

        return { text.substring (start, end), start, end };
    }

    return { text, 0, length };
}

GVariant* emptyStringMap()
{
    // The element type is spelled out because GLib cannot infer it from an array without children.
    return g_variant_new_array (G_VARIANT_TYPE ("{ss}"), nullptr, 0);
}
} // namespace

namespace atspi_text
{
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters)
{
    const auto& text = node.text;

    if (method == "GetText")
    {
        gint32 start = 0, end = 0;
        g_variant_get (parameters, "(ii)", &start, &end);

        // A negative end, such as -1, means up to the end of the text.
        if (end < 0 || end > text.length())
            end = text.length();

        return g_variant_new ("(s)", text.substring (juce::jmax (0, start), end).toRawUTF8());
    }

    if (method == "GetTextAtOffset" || method == "GetTextBeforeOffset" || method == "GetTextAfterOffset"
        || method == "GetStringAtOffset")
    {
        gint32 offset = 0;
        guint32 kind = 0;
        g_variant_get (parameters, "(iu)", &offset, &kind);

        // GetStringAtOffset sends a granularity and the other three a boundary type. These are
        // separate enumerations, so each is compared with its own constants; a kind that is
        // neither character nor word selects the whole text.
        const auto granularity = method == "GetStringAtOffset";
        const auto character = granularity ? kind == ATSPI_TEXT_GRANULARITY_CHAR : kind == ATSPI_TEXT_BOUNDARY_CHAR;
        const auto word = granularity ? kind == ATSPI_TEXT_GRANULARITY_WORD
                                      : (kind == ATSPI_TEXT_BOUNDARY_WORD_START || kind == ATSPI_TEXT_BOUNDARY_WORD_END);
        auto span = spanAt (text, offset, character, word);

        // Both neighbours are found from the span at the offset. In "one two" at offset 5 that
        // span is 4 to 7: the one before is looked up at 3 and gives "one ", and the one after is
        // empty at 7.
        if (method == "GetTextBeforeOffset")
            span = span.start > 0 ? spanAt (text, span.start - 1, character, word) : TextSpan { {}, 0, 0 };
        else if (method == "GetTextAfterOffset")
            span = span.end < text.length() && span.end > span.start ? spanAt (text, span.end, character, word)
                                                                      : TextSpan { {}, text.length(), text.length() };

        return g_variant_new ("(sii)", span.text.toRawUTF8(), span.start, span.end);
    }

    if (method == "GetCharacterAtOffset")
    {
        gint32 offset = 0;
        g_variant_get (parameters, "(i)", &offset);
        return g_variant_new ("(i)", offset >= 0 && offset < text.length() ? static_cast<gint32> (text[offset]) : 0);
    }

    if (method == "GetAttributeValue")
        return g_variant_new ("(s)", "");

    if (method == "GetAttributes" || method == "GetAttributeRun")
        return g_variant_new ("(@a{ss}ii)", emptyStringMap(), 0, text.length());

    if (method == "GetDefaultAttributes" || method == "GetDefaultAttributeSet")
        return g_variant_new ("(@a{ss})", emptyStringMap());

    if (method == "GetCharacterExtents" || method == "GetRangeExtents")
    {
        // Per-glyph places are not read; the control's box stands for them.
        guint32 coordinates = 0;
        // The two calls take different numbers of arguments, but the coordinate type is last in
        // both.
        g_variant_get_child (parameters, g_variant_n_children (parameters) - 1, "u", &coordinates);
        const auto b = AtspiObjects::boundsIn (node, coordinates);
        return g_variant_new ("(iiii)", b.getX(), b.getY(), b.getWidth(), b.getHeight());
    }

    if (method == "GetOffsetAtPoint")
        return g_variant_new ("(i)", -1);

    if (method == "GetNSelections")
        return g_variant_new ("(i)", node.selection.isEmpty() ? 0 : 1);

    if (method == "GetSelection")
        return g_variant_new ("(ii)", node.selection.getStart(), node.selection.getEnd());

    if (method == "SetCaretOffset" || method == "AddSelection" || method == "SetSelection" || method == "RemoveSelection")
    {
        auto r = AtspiRequest::of (AtspiRequest::Kind::setSelection, node.id);

        if (method == "SetCaretOffset")
        {
            gint32 offset = 0;
            g_variant_get (parameters, "(i)", &offset);
            r.range = { offset, offset };
        }
        else if (method == "RemoveSelection")
        {
            // An empty range at the caret drops the selection without moving the caret.
            r.range = { node.caret, node.caret };
        }
        else
        {
            gint32 start = 0, end = 0;
            // SetSelection has a selection number in front that AddSelection lacks, so start and
            // end are counted from the back.
            g_variant_get_child (parameters, g_variant_n_children (parameters) - 2, "i", &start);
            g_variant_get_child (parameters, g_variant_n_children (parameters) - 1, "i", &end);
            r.range = { start, end };
        }

        // True says that the request was accepted, not that it has been carried out.
        return g_variant_new ("(b)", objects.request (std::move (r)));
    }

    return nullptr;
}

GVariant* property (const AccessibleNode& node, const std::string& name)
{
    if (name == "CharacterCount") return g_variant_new_int32 (node.text.length());
    if (name == "CaretOffset")    return g_variant_new_int32 (node.caret);
    return nullptr;
}
} // namespace atspi_text
