#include "wizard/Downloading.h"

#include "model/InstallerModel.h"
#include "wizard/PageText.h"

namespace
{
constexpr int refreshIntervalMs = 100;
constexpr int progressBarHeight = 32;
// A screen reader reads a focused control's description with it: a retry
// told while the reader is still taking in the new page would be heard twice,
// with the Cancel button and as its change. It is told once the page has
// shown for this long.
constexpr double settleBeforeRetryNoticeMs = 1000.0;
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
    // The bar polls its value on a timer of its own for as long as it is
    // visible itself, whether or not its page shows: it shows with the page.
    progressBar.setVisible (false);
}

Downloading::~Downloading()
{
    stopTimer();
}

void Downloading::setVisible (bool shouldBeVisible)
{
    // Before the page, so that the page shows with its bar.
    progressBar.setVisible (shouldBeVisible);
    InstallerPage::setVisible (shouldBeVisible);

    if (shouldBeVisible)
    {
        // Each showing is a download of its own.
        samples.clear();
        fraction = 0.0;
        shownAtMs = juce::Time::getMillisecondCounterHiRes();
        toldRetry = 0;
        startTimer (refreshIntervalMs);
        requestUpdateUI();

        if (isShowing())
            nextButton.grabKeyboardFocus();
    }
    else
    {
        stopTimer();
        nextButton.setDescription ({});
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
    model.getSession().cancelDownload();
}

void Downloading::updateUI()
{
    if (! isVisible())
        return;

    InstallerPage::updateUI();

    titleLabel.setText (TRANS ("Downloading"), juce::dontSendNotification);
    progressBar.setTitle (TRANS ("Downloading"));
    descriptionLabel.setText (translateWithProduct ("Downloading {AnyProductName} installer to your computer...", model.getProductName()),
                              juce::dontSendNotification);
    nextButton.setButtonText (TRANS ("Cancel"));

    const auto phase = model.getSession().getDownloadPhase();
    // Once cancelled, the download may still be flushing to a slow disk: the
    // page says so until the job has ended, one way or the other.
    nextButton.setEnabled (phase != InstallerSession::DownloadPhase::stopping);

    // The count-down changes every second: it is shown, and is in the hint's
    // text, but the hint's name leaves it out. A screen reader hears of each
    // retry once (tellRetry).
    juce::String shown, spoken;

    if (phase == InstallerSession::DownloadPhase::stopping)
        shown = spoken = TRANS ("Stopping the download...");
    else if (phase == InstallerSession::DownloadPhase::downloading)
        showProgress (shown, spoken);
    else
        shown = spoken = progressDetail (model.getSession().getBytesDone(), model.getSession().getBytesTotal(), 0.0);

    const auto prepend = [&] (const juce::String& line)
    {
        shown = line + "\n" + shown;
        spoken = line + "\n" + spoken;
    };

    if (model.getSession().isRenewingLink())
        prepend (TRANS ("The download link has expired. Asking for a new one..."));

    // A download that stands still for sleep would otherwise look like one that hangs.
    if (phase == InstallerSession::DownloadPhase::downloading && model.getSession().isAsleep())
        prepend (TRANS ("The download is paused while the computer sleeps."));

    // Between attempts the download waits for the network; say why.
    if (model.getSession().getLastRetry().offline && ! model.getSession().getNetworkState().available)
        prepend (failureSentence ({ FailureKind::offline, {}, {} }));

    hintLabel.setTextSpokenAs (shown, spoken);
    tellRetry();
}

// As the description of the focused Cancel button, which a screen reader
// speaks when it changes. It says which retry it is, so that two retries after
// the same wait differ, and keeps the wait it had when first told.
void Downloading::tellRetry()
{
    const auto seconds = model.getSession().getSecondsUntilRetry();
    const auto& retry = model.getSession().getLastRetry();

    if (seconds > 0 && retry.retry != toldRetry
        && juce::Time::getMillisecondCounterHiRes() - shownAtMs >= settleBeforeRetryNoticeMs)
    {
        toldRetry = retry.retry;
        toldNotice = retryNotice (seconds, retry.retry, retry.retryLimit);
    }

    nextButton.setDescription (seconds > 0 && toldRetry == retry.retry ? toldNotice : juce::String());
}

void Downloading::showProgress (juce::String& shown, juce::String& spoken)
{
    const auto done = model.getSession().getBytesDone();
    const auto total = model.getSession().getBytesTotal();

    samples.add (done);
    shown = spoken = progressDetail (done, total, samples.speed());

    // A pause before a retry would otherwise look like a download that hangs.
    if (const auto seconds = model.getSession().getSecondsUntilRetry(); seconds > 0)
        shown << " - " << retryText (seconds);

    // A negative fraction (unknown total) shows the bar's busy state.
    fraction = total != 0.0 ? done / total : 0.0;
}
