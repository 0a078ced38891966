#include "app/MainWindow.h"

MainWindow::MainWindow (juce::Component& content)
    : DocumentWindow (juce::JUCEApplication::getInstance()->getApplicationName(),
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons),
      aliveToken (std::make_shared<int> (0))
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
    aliveToken.reset();
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    if (closeAllowed)
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void MainWindow::requestToFront()
{
    std::weak_ptr<int> alive = aliveToken;

    juce::MessageManager::callAsync ([this, alive]
    {
        if (alive.lock() != nullptr)
            toFront (true);
    });
}
