#include "app/MainWindow.h"

MainWindow::MainWindow (juce::Component& content)
    : DocumentWindow (juce::JUCEApplication::getInstance()->getApplicationName(),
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
