#pragma once

#include "async/TaskHandle.h"
#include "wizard/InstallerPage.h"
#include "wizard/ProgressText.h"

#include <exception>

// The page that fetches the installer: progress bar, sizes and speed, Cancel.
class Downloading : public InstallerPage, private juce::Timer
{
public:
    enum class State { idle, downloading, finished };

    Downloading();
    ~Downloading() override;

    void setVisible (bool shouldBeVisible) override;
    void updateUI() override;

    double getFraction() const { return fraction; }

    // The Cancel button's action.
    void cancelDownload();

private:
    void timerCallback() override;
    void startDownload();
    void showProgress (juce::String& title, juce::String& message, juce::String& detail);

    void onProgress (double newDone, double newTotal, const std::string& message);
    void onSuccess (const juce::File& target);
    void onError (std::exception_ptr error);

    State state = State::idle;
    TaskHandle downloadTask;
    double fraction = 0.0;
    double done = 0.0;
    double total = 0.00001;
    SpeedSamples samples;
};
