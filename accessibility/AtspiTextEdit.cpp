/*
 * Computes the text an edit would give from the text passed in, leaving both the edit and that
 * text unchanged.
 */
#include "accessibility/AtspiTextEdit.h"

std::optional<juce::String> AtspiTextEdit::applyTo (const juce::String& current) const
{
    const auto length = current.length();

    switch (kind)
    {
        case Kind::replaceAll:
            return text;

        case Kind::insert:
        {
            const auto position = start < 0 || start > length ? length : start;
            return current.substring (0, position) + text + current.substring (position);
        }

        case Kind::remove:
        {
            const auto from = juce::jmax (0, start);
            const auto to = end < 0 || end > length ? length : end;

            // In a text of length 5, a start of 5 removes nothing yet succeeds; a start of 6 is
            // refused, as is 3 with an end of 2.
            if (from > length || to < from)
                return std::nullopt;

            return current.substring (0, from) + current.substring (to);
        }
    }

    return std::nullopt;
}
