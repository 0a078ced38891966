#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's only top-level window; its content is the main component,
// which it shows without owning.
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (juce::Component& content);
    ~MainWindow() override;

    void closeButtonPressed() override;

    // Brings the window to the front from a posted call, unless it is gone by then.
    void requestToFront();

    bool closeAllowed = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
