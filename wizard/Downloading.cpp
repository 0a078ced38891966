#include "wizard/Downloading.h"

#include "model/InstallerModel.h"
#include "wizard/PageText.h"

namespace
{
constexpr int refreshIntervalMs = 100;
constexpr int progressBarHeight = 32;
} // namespace

Downloading::Downloading (InstallerModel& modelToUse) : model (modelToUse)
{
    hasBackButton = false;
    nextButton.setButtonText (TRANS ("Cancel"));
    nextButton.onClick = [this] { cancelDownload(); };

    progressBar.setPercentageDisplay (true);
    progressBar.setSize (progressBar.getWidth(), progressBarHeight);
    contentComponent = &progressBar;

    addPageComponents();
}

Downloading::~Downloading()
{
    stopTimer();
}

void Downloading::setVisible (bool shouldBeVisible)
{
    InstallerPage::setVisible (shouldBeVisible);

    if (shouldBeVisible)
    {
        // Each showing is a download of its own.
        samples.clear();
        fraction = 0.0;
        startTimer (refreshIntervalMs);
        requestUpdateUI();

        if (isShowing())
            nextButton.grabKeyboardFocus();
    }
    else
    {
        stopTimer();
    }
}

bool Downloading::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        nextButton.triggerClick();
        return true;
    }

    return InstallerPage::keyPressed (key);
}

void Downloading::timerCallback()
{
    requestUpdateUI();
}

void Downloading::cancelDownload()
{
    // The job stops within one chunk and removes what it wrote; the wizard
    // says so on the last page rather than leaving the user here.
    model.session.cancelDownload();
}

void Downloading::updateUI()
{
    if (! isVisible())
        return;

    InstallerPage::updateUI();

    titleLabel.setText (TRANS ("Downloading"), juce::dontSendNotification);
    progressBar.setTitle (TRANS ("Downloading"));
    descriptionLabel.setText (translateWithProduct ("Downloading {AnyProductName} installer to your computer...", model.productName),
                              juce::dontSendNotification);
    nextButton.setButtonText (TRANS ("Cancel"));

    const auto phase = model.session.getDownloadPhase();
    // Once cancelled, the download may still be flushing to a slow disk: the
    // page says so until the job has ended, one way or the other.
    nextButton.setEnabled (phase != InstallerSession::DownloadPhase::stopping);

    if (phase == InstallerSession::DownloadPhase::stopping)
        hintLabel.setText (TRANS ("Stopping the download..."), juce::dontSendNotification);
    else if (phase == InstallerSession::DownloadPhase::downloading)
        showProgress();
    else
        hintLabel.setText (progressDetail (model.session.getBytesDone(), model.session.getBytesTotal(), 0.0), juce::dontSendNotification);

    if (model.session.isRenewingLink())
        hintLabel.setText (TRANS ("The download link has expired. Asking for a new one...") + "\n" + hintLabel.getText(),
                           juce::dontSendNotification);

    // A download that stands still for sleep would otherwise look like one that hangs.
    if (phase == InstallerSession::DownloadPhase::downloading && model.session.isAsleep())
        hintLabel.setText (TRANS ("The download is paused while the computer sleeps.") + "\n" + hintLabel.getText(),
                           juce::dontSendNotification);

    // Between attempts the download waits for the network; say why.
    if (model.session.getLastRetry().offline && ! model.session.getNetworkState().available)
        hintLabel.setText (failureSentence ({ FailureKind::offline, {}, {} }) + "\n" + hintLabel.getText(), juce::dontSendNotification);
}

void Downloading::showProgress()
{
    const auto done = model.session.getBytesDone();
    const auto total = model.session.getBytesTotal();

    samples.add (done);
    auto detail = progressDetail (done, total, samples.speed());

    // A pause before a retry would otherwise look like a download that hangs.
    if (const auto seconds = model.session.getSecondsUntilRetry(); seconds > 0)
        detail << " - " << retryText (seconds);

    hintLabel.setText (detail, juce::dontSendNotification);

    // A negative fraction (unknown total) shows the bar's busy state.
    fraction = total != 0.0 ? done / total : 0.0;
}
