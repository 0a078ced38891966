#pragma once

#include <juce_graphics/juce_graphics.h>

// The one layout rule every wizard page shares, as plain arithmetic.
struct PageLayoutInput
{
    juce::Rectangle<int> bounds;
    int descriptionHeight = 64;
    int contentHeight = 0;
    int footerHeight = 0;
    bool hasNext = true;
    bool hasBack = true;
    int nextButtonWidth = 84;
    int backButtonWidth = 84;
};

struct PageLayout
{
    juce::Rectangle<int> title, description, content, hint, footer, next, back;
};

PageLayout layOutPage (const PageLayoutInput& input);
