#include "wizard/Downloading.h"

#include "async/AsyncCall.h"
#include "model/InstallerModel.h"
#include "service/DownloadJob.h"
#include "wizard/FailureCategory.h"
#include "wizard/PageText.h"

namespace
{
constexpr int refreshIntervalMs = 100;
constexpr int progressBarHeight = 32;

std::uint32_t failureFlagOf (const std::exception_ptr& error)
{
    switch (failureCategoryOf (error))
    {
        case FailureCategory::network:
            return InstallerModel::networkFailureFlag;
        case FailureCategory::fileSystem:
            return InstallerModel::fileSystemFailureFlag;
        case FailureCategory::other:
            break;
    }

    return 0;
}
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
        startTimer (refreshIntervalMs);
        requestUpdateUI();

        if (isShowing())
            nextButton.grabKeyboardFocus();
    }
    else
    {
        stopTimer();
        downloadTask.cancel();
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

void Downloading::reset()
{
    downloadTask.cancel();
    state = State::idle;
    fraction = 0.0;
    done = 0.0;
    total = 0.00001;
    samples.clear();
}

void Downloading::cancelDownload()
{
    if (state != State::idle && state != State::downloading)
        return;

    model.statusFlags |= InstallerModel::userCancelledFlag;
    downloadTask.cancel();

    // The job stops within one chunk and removes what it wrote; the wizard
    // says so on the last page rather than leaving the user here.
    finish (DownloadEnd::cancelled);
}

void Downloading::finish (DownloadEnd howItEnded)
{
    end = howItEnded;
    state = State::finished;
    requestUpdateUI();
}

void Downloading::updateUI()
{
    if (! isVisible())
        return;

    InstallerPage::updateUI();

    juce::String title, message, detail;

    switch (state)
    {
        case State::idle:
            startDownload();
            title = TRANS ("Downloading");
            message = translateWithProduct ("Downloading {AnyProductName} installer to your computer...", model.productName);
            detail = progressDetail (done, total, 0.0);
            break;

        case State::downloading:
            showProgress (title, message, detail);
            break;

        case State::finished:
            state = State::reported;

            if (onFinished)
                onFinished (end);

            return;

        case State::reported:
            return;
    }

    titleLabel.setText (title, juce::dontSendNotification);
    progressBar.setTitle (TRANS ("Downloading"));
    descriptionLabel.setText (message, juce::dontSendNotification);
    hintLabel.setText (detail, juce::dontSendNotification);
    nextButton.setButtonText (TRANS ("Cancel"));
}

void Downloading::showProgress (juce::String& title, juce::String& message, juce::String& detail)
{
    title = TRANS ("Downloading");
    message = translateWithProduct ("Downloading {AnyProductName} installer to your computer...", model.productName);

    samples.add (done);
    detail = progressDetail (done, total, samples.speed());

    // A negative fraction (unknown total) shows the bar's busy state.
    fraction = total != 0.0 ? done / total : 0.0;

    if (onProgressSampled)
        onProgressSampled (total < 0.0 ? -1.0 : juce::jlimit (0.0, 1.0, fraction));
}

void Downloading::startDownload()
{
    // A retry may bring the wizard here before a new update-info request has
    // ended: wait for it (the timer refreshes), or end with its failure.
    switch (model.getUpdateInfoState())
    {
        case InstallerModel::UpdateInfoState::requesting:
            return;
        case InstallerModel::UpdateInfoState::failed:
            onError (model.updateInfoTask.error);
            return;
        case InstallerModel::UpdateInfoState::ready:
            break;
    }

    if (model.updateInfo == nullptr || *jobRunning)
        return;

    const auto link = model.updateInfo->downloadLink;
    const auto target = installerTargetFile (model.destinationFolder, link);
    const auto targetPath = target.getFullPathName().toStdString();

    using Resource = TaskResource<Downloading>;
    auto resource = std::make_shared<Resource> (this, downloadTask);

    const auto announcedSize = model.updateInfo->totalSize;
    *jobRunning = true;

    auto canceller = asyncCallDyn<DownloadedInstaller> (
        [targetPath, link, announcedSize, running = jobRunning] (const AsyncControlBlock& control, ProgressFunction progress)
        {
            struct EndMark
            {
                ~EndMark() { *flag = false; }
                std::shared_ptr<std::atomic<bool>> flag;
            } endMark { running };

            return downloadInstaller (control, progress, targetPath, link, announcedSize);
        },
        [resource, target] (DownloadedInstaller installer)
        {
            if (resource->isCurrent())
                resource->owner->onSuccess (target, installer.executable);
        },
        [resource] (double newDone, double newTotal, std::string message)
        {
            if (resource->isCurrent())
                resource->owner->onProgress (newDone, newTotal, message);
        },
        [resource] (std::exception_ptr error)
        {
            if (resource->isCurrent())
                resource->owner->onError (error);
        });

    downloadTask.start (std::move (canceller));
    samples.clear();
    state = State::downloading;
    requestUpdateUI();
}

void Downloading::onProgress (double newDone, double newTotal, const std::string& message)
{
    // A retry notice carries an attempt number, not bytes.
    if (message == "retry")
        return;

    done = newDone;
    total = newTotal;
}

void Downloading::onSuccess (const juce::File& target, bool executable)
{
    model.installerFile = target;
    model.statusFlags |= InstallerModel::downloadedFlag;

    if (! executable)
        model.statusFlags |= InstallerModel::notExecutableFlag;

    downloadTask.markSucceeded();
    finish (DownloadEnd::succeeded);
}

void Downloading::onError (std::exception_ptr error)
{
    model.downloadError = error;
    model.statusFlags |= failureFlagOf (error);

    if (downloadTask.isRunning())
        downloadTask.markFailed (error);

    finish (DownloadEnd::failed);
}
