#pragma once

#include "model/FailureCause.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <exception>
#include <string>

// Translates a page text and fills its product placeholders with the
// translated product name (placeholders are replaced after translation).
juce::String translateWithProduct (const juce::String& key, const std::string& productName);

// The text of an exception's message, or empty when it has none.
juce::String errorMessageOf (const Failure& failure);

// The translated "Error details: {ErrorMessage}" line for an error.
juce::String errorDetailsLine (const Failure& failure);

// The translated sentence that explains a failure's cause, with its folder
// and its wait filled in.
juce::String failureSentence (const FailureCause& cause);

// The translated note that the connection is metered, with the installer's
// size when it is known (positive).
juce::String meteredNote (std::int64_t installerSize);
