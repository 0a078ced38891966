#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What assistive technology sees of the program at one moment: a plain copy
// of the accessibility handlers' answers, read on the message thread and then
// served from the bus thread without touching a component.
struct AccessibleNode
{
    int id = 0;
    int parent = -1; // -1: the application itself has no parent of ours
    std::uint32_t role = 0; // AT-SPI role number
    juce::String name, description, help;
    std::uint64_t states = 0; // bit n: AT-SPI state n
    juce::Rectangle<int> screenBounds, windowBounds;
    std::vector<int> children;
    std::vector<juce::AccessibilityActionType> actions;

    // The Value interface: a number within a range.
    bool hasValue = false;
    double value = 0.0, minimum = 0.0, maximum = 0.0, increment = 0.0;
    juce::String valueText;

    // The Text interface (and EditableText when editable).
    bool hasText = false;
    bool editable = false;
    juce::String text;
    int caret = 0;
    juce::Range<int> selection;

    bool hasState (int state) const { return (states >> state) & 1u; }
};

struct AccessibleTree
{
    static constexpr int applicationId = 0;

    std::map<int, AccessibleNode> nodes;

    const AccessibleNode* find (int id) const;
    int indexInParent (int id) const;
};

// One event for the bus: its interface (Object, Focus or Window), member,
// detail and the "any data" argument, which is a text, a number, an object
// or nothing.
struct AccessibleEvent
{
    enum class Data { none, text, number, object };

    int source = 0;
    std::string kind;
    std::string member;
    std::string detail;
    int detail1 = 0, detail2 = 0;
    Data data = Data::none;
    juce::String dataText;
    double dataNumber = 0.0;
    int dataObject = 0;

    AccessibleEvent() = default;
    AccessibleEvent (int sourceId, std::string eventKind, std::string eventMember, std::string eventDetail = {},
                     int firstDetail = 0, int secondDetail = 0);

    // The same event with its "any data" argument.
    AccessibleEvent withText (const juce::String& text) const;
    AccessibleEvent withNumber (double number) const;
    AccessibleEvent withObject (int object) const;

    bool operator== (const AccessibleEvent& other) const;
};

// The events that tell a listener how before became after.
std::vector<AccessibleEvent> describeChanges (const AccessibleTree& before, const AccessibleTree& after);

// The AT-SPI role for a handler's role; the name of an AT-SPI role and state.
std::uint32_t atspiRoleFor (juce::AccessibilityRole role);
const char* atspiRoleName (std::uint32_t role);
const char* atspiStateName (int state);
