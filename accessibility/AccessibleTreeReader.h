#pragma once

#include "accessibility/AccessibleTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// Reads the accessibility handlers of every window on the desktop into an
// AccessibleTree and remembers which component each node stands for, so a
// request from a screen reader finds its control again. A handler keeps its
// node's id while it lives. Message thread only.
class AccessibleTreeReader
{
public:
    explicit AccessibleTreeReader (juce::String applicationName);

    AccessibleTree read();

    // The handler a node stood for at the last read, or nullptr when its
    // component (or its handler) has gone since.
    juce::AccessibilityHandler* handlerFor (int id) const;

private:
    // A handler's address alone could be a new handler's after the old one
    // is gone; the weak pointer to its component tells them apart.
    struct Known
    {
        int id = 0;
        juce::Component::SafePointer<juce::Component> component;
        const juce::AccessibilityHandler* handler = nullptr;
    };

    int idFor (juce::AccessibilityHandler& handler);
    void add (juce::AccessibilityHandler& handler, int parent, juce::Point<int> windowOrigin, AccessibleTree& tree);

    juce::String name;
    std::map<const juce::AccessibilityHandler*, Known> ids;
    std::map<int, Known> known, seen;
    int nextId = AccessibleTree::applicationId + 1;
};
