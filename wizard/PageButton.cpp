/*
 * Handles Space itself while the button is enabled and leaves other keys to juce::TextButton.
 */
#include "wizard/PageButton.h"

bool PageButton::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled() && key.isKeyCode (juce::KeyPress::spaceKey))
    {
        triggerClick();
        return true;
    }

    return juce::TextButton::keyPressed (key);
}
