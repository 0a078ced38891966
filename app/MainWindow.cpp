#include "app/MainWindow.h"

#include <utility>

MainWindow::MainWindow (const juce::String& title, juce::Component& content, int firstFrameLimitMs)
    : DocumentWindow (title,
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    // Focus goes to the page's first control rather than staying on the
    // window, so Tab and Return work before anything is clicked.
    setWantsKeyboardFocus (false);
    setContentNonOwned (&content, true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    requestToFront();
    startTimer (firstFrameLimitMs);
}

MainWindow::~MainWindow()
{
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    if (closeAllowed)
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void MainWindow::requestToFront()
{
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (window != nullptr)
            window->toFront (true);
    });
}

void MainWindow::paintOverChildren (juce::Graphics&)
{
    // The frame reaches the window system when this paint returns: whatever
    // waits for it runs from a posted call.
    if (! firstFrameSeen)
        juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (window != nullptr)
                window->firstFrameDone();
        });
}

void MainWindow::timerCallback()
{
    firstFrameDone();
}

void MainWindow::firstFrameDone()
{
    stopTimer();

    if (std::exchange (firstFrameSeen, true))
        return;

    if (auto call = std::exchange (afterFirstFrame, nullptr))
        call();
}
