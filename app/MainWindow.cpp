#include "app/MainWindow.h"

#include "app/WindowSystemOutput.h"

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
    // The frame is handed to the window system after this paint returns:
    // sending it on, and whatever waits for it, run from a posted call.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (this)]
    {
        sendPendingWindowSystemOutput();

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
