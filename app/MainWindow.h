#pragma once

#include "app/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The program's only top-level window; its content is the main component,
// which it shows without owning.
class MainWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    // Longest wait for the first paint before afterFirstFrame is called anyway
    // (a window that starts minimised or hidden is not drawn).
    static constexpr int defaultFirstFrameLimitMs = 1000;

    MainWindow (const juce::String& title, juce::Component& content, int firstFrameLimitMs = defaultFirstFrameLimitMs);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void paintOverChildren (juce::Graphics&) override;

    // Called once from the message loop after the window has drawn itself for
    // the first time, so that work the first frame does not need can wait for it.
    std::function<void()> afterFirstFrame;

    // Brings the window to the front from a posted call, unless it is gone by then.
    void requestToFront();

    bool closeAllowed = true;

private:
    void timerCallback() override;
    void firstFrameDone();

    bool firstFrameSeen = false;
    XEventQueueWatch eventQueueWatch { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
