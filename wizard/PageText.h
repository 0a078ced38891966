#pragma once

#include <juce_core/juce_core.h>

// Translates a page text and fills its product placeholders with the
// translated product name (placeholders are replaced after translation).
juce::String translateWithProduct (const juce::String& key);

// The text of an exception's message, or empty when it has none.
juce::String errorMessageOf (const std::exception_ptr& error);
