#pragma once

#include "theme/CorvaneTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class kestrunedownloaderApplication : public juce::JUCEApplication
{
public:
    kestrunedownloaderApplication() = default;
    ~kestrunedownloaderApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    CorvaneTheme theme;
};
