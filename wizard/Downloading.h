#pragma once

#include "wizard/InstallerPage.h"
#include "wizard/ProgressText.h"

#include <functional>

class InstallerModel;

// The page that shows the download: progress bar, sizes, speed and time
// left, Cancel. The model's session runs the download; this page samples its
// progress from a timer and forwards Cancel.
class Downloading : public InstallerPage, private juce::Timer
{
public:
    explicit Downloading (InstallerModel& model);
    ~Downloading() override;

    void setVisible (bool shouldBeVisible) override;
    void updateUI() override;
    bool keyPressed (const juce::KeyPress& key) override;

    double getFraction() const { return fraction; }

    // The Cancel button's action (Escape too).
    void cancelDownload();

private:
    void timerCallback() override;
    // The progress line as shown and as named for a screen reader.
    void showProgress (juce::String& shown, juce::String& spoken);
    void tellRetry();

    InstallerModel& model;
    juce::ProgressBar progressBar { fraction };
    double fraction = 0.0;
    SpeedSamples samples;
    // When the page last showed (on getMillisecondCounterHiRes), and the
    // retry a screen reader was last told of, with what it was told.
    double shownAtMs = 0.0;
    int toldRetry = 0;
    juce::String toldNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloading)
};
