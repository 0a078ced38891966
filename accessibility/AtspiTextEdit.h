#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A change a screen reader asks of an editable text, kept as the change
// itself rather than the text it would give, so that edits arriving quickly
// apply in order, each to the text as the one before left it.
struct AtspiTextEdit
{
    enum class Kind { replaceAll, insert, remove };

    Kind kind = Kind::replaceAll;
    juce::String text;  // replaceAll, insert
    int start = 0;      // insert: the position; remove: the first character
    int end = 0;        // remove: one past the last character

    // The text after the edit, with offsets read as GTK's entries read them:
    // an insertion outside the text goes at its end; a removal's negative end
    // or one past the text means "to the end", a negative start the
    // beginning. Nothing (the edit refused) for a removal starting past the
    // text or ending before its start.
    std::optional<juce::String> applyTo (const juce::String& current) const;
};
