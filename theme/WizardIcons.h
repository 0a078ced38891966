#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The icons the wizard draws, parsed from the embedded SVGs: the product logo
// in its own colours, the globe and the spinner in the theme's text colour.
struct WizardIcons
{
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::Drawable> globe;
    std::unique_ptr<juce::Drawable> spinner;
};

// Reads the default look-and-feel's text colour, so the theme must be
// installed first. An icon that cannot be parsed is null.
WizardIcons loadWizardIcons();
