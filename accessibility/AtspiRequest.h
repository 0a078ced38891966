#pragma once

#include "accessibility/AtspiTextEdit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What a screen reader asks the program to do to a node.
struct AtspiRequest
{
    enum class Kind { action, grabFocus, setValue, editText, setSelection };

    Kind kind = Kind::action;
    int node = 0;
    juce::AccessibilityActionType action = juce::AccessibilityActionType::press;
    double value = 0.0;
    AtspiTextEdit edit;
    juce::Range<int> range;

    // editText: told whether the edit was made. A request dropped before it
    // is performed tells false by itself.
    std::function<void (bool done)> answer;

    static AtspiRequest of (Kind kind, int node)
    {
        AtspiRequest r;
        r.kind = kind;
        r.node = node;
        return r;
    }
};
