// Xlib's declarations, which JUCE keeps out of its header unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/WindowSystemOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

void sendPendingWindowSystemOutput()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xFlush (display);
}
