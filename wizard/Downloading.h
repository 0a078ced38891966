#pragma once

#include "async/TaskHandle.h"
#include "wizard/DownloadEnd.h"
#include "wizard/InstallerPage.h"
#include "wizard/ProgressText.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class InstallerModel;

// The page that fetches the installer: progress bar, sizes, speed and time
// left, Cancel. It stores the outcome in the model and reports the end
// through onFinished.
class Downloading : public InstallerPage, private juce::Timer
{
public:
    enum class State { idle, downloading, finished, reported };

    explicit Downloading (InstallerModel& model);
    ~Downloading() override;

    void setVisible (bool shouldBeVisible) override;
    void updateUI() override;
    bool keyPressed (const juce::KeyPress& key) override;

    double getFraction() const { return fraction; }
    State getState() const { return state; }

    // The Cancel button's action (Escape too).
    void cancelDownload();

    // Back to the state before any download, so that showing the page again starts a new one.
    void reset();

    // Called once when the download has ended and its outcome is in the model.
    std::function<void (DownloadEnd)> onFinished;

    // Called at each refresh while downloading: the fraction done (0..1), or
    // negative while the length is unknown.
    std::function<void (double fraction)> onProgressSampled;

private:
    void timerCallback() override;
    void startDownload();
    void showProgress (juce::String& title, juce::String& message, juce::String& detail);
    void finish (DownloadEnd end);

    void onProgress (double newDone, double newTotal, const std::string& message);
    void onSuccess (const juce::File& target, bool executable);
    void onError (std::exception_ptr error);

    InstallerModel& model;
    juce::ProgressBar progressBar { fraction };
    State state = State::idle;
    DownloadEnd end = DownloadEnd::succeeded;
    TaskHandle downloadTask;
    // Set while the last job's worker runs: a cancelled job still removes its
    // file, so the next one waits rather than write under the same name.
    std::shared_ptr<std::atomic<bool>> jobRunning = std::make_shared<std::atomic<bool>> (false);
    double fraction = 0.0;
    double done = 0.0;
    double total = 0.00001;
    SpeedSamples samples;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloading)
};
