#include "wizard/Downloading.h"

#include "app/MainWindow.h"
#include "async/AsyncCall.h"
#include "errors/Errors.h"
#include "model/InstallerModel.h"
#include "service/DownloadJob.h"
#include "wizard/MainComponent.h"
#include "wizard/PageText.h"

#include <variant>

namespace
{
constexpr int refreshIntervalMs = 100;
constexpr int progressBarHeight = 32;

// Which of the Finished page's failure explanations fits an error.
std::uint32_t failureCategoryOf (const std::exception_ptr& error)
{
    try
    {
        std::rethrow_exception (error);
    }
    catch (const ClientError&)
    {
        return InstallerModel::networkFailureFlag;
    }
    catch (const IOError&)
    {
        return InstallerModel::fileSystemFailureFlag;
    }
    catch (...)
    {
        return 0;
    }
}
} // namespace

Downloading::Downloading()
{
    backButton.reset();
    nextButton->setButtonText (TRANS ("Cancel"));
    nextButton->onClick = [this] { cancelDownload(); };

    auto bar = std::make_unique<juce::ProgressBar> (fraction);
    bar->setPercentageDisplay (true);
    bar->setSize (bar->getWidth(), progressBarHeight);
    contentComponent = std::move (bar);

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
    }
    else
    {
        downloadTask.cancel();
    }
}

void Downloading::timerCallback()
{
    requestUpdateUI();
}

void Downloading::cancelDownload()
{
    if (state == State::finished)
        return;

    auto* model = InstallerModel::getInstance();
    model->statusFlags |= InstallerModel::userCancelledFlag;
    downloadTask.cancel();

    // The job stops within one chunk and removes what it wrote; the wizard
    // says so on the last page rather than leaving the user here.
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
            break;

        case State::downloading:
            showProgress (title, message, detail);
            break;

        case State::finished:
            if (auto* window = MainWindow::getInstanceWithoutCreating())
                window->closeAllowed = true;

            if (auto* main = MainComponent::getInstanceWithoutCreating())
                main->showNextPage();

            return;
    }

    titleLabel->setText (title, juce::dontSendNotification);
    descriptionLabel->setText (message, juce::dontSendNotification);
    hintLabel->setText (detail, juce::dontSendNotification);
    nextButton->setButtonText (TRANS ("Cancel"));
}

void Downloading::showProgress (juce::String& title, juce::String& message, juce::String& detail)
{
    title = TRANS ("Downloading");
    message = translateWithProduct ("Downloading {AnyProductName} installer to your computer...");

    samples.add (done);
    detail = juce::String::fromUTF8 (progressDetail (done, total, samples.speed()).c_str());

    // A negative fraction (unknown total) shows the bar's busy state.
    fraction = total != 0.0 ? done / total : 0.0;
}

void Downloading::startDownload()
{
    auto* model = InstallerModel::getInstance();

    // The main component lets the wizard reach this page only with the update info.
    if (model->updateInfo == nullptr)
        return;

    const auto link = model->updateInfo->downloadLink;
    const auto target = installerTargetFile (model->destinationFolder, link);
    const auto targetPath = target.getFullPathName().toStdString();

    using Resource = TaskResource<Downloading>;
    auto resource = std::make_shared<Resource> (this, downloadTask);

    const auto announcedSize = model->updateInfo->totalSize;

    auto canceller = asyncCallDyn<DownloadedInstaller> (
        [targetPath, link, announcedSize] (const AsyncControlBlock& control, ProgressFunction progress)
        { return downloadInstaller (control, progress, targetPath, link, announcedSize); },
        [resource, target] (DownloadedInstaller)
        {
            if (resource->isCurrent())
                resource->owner->onSuccess (target);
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

void Downloading::onSuccess (const juce::File& target)
{
    auto* model = InstallerModel::getInstance();
    model->installerFile = target;
    model->statusFlags |= InstallerModel::downloadedFlag;

    state = State::finished;
    requestUpdateUI();
    downloadTask.markSucceeded();
}

void Downloading::onError (std::exception_ptr error)
{
    auto* model = InstallerModel::getInstance();
    model->downloadError = error;
    model->statusFlags |= failureCategoryOf (error);

    state = State::finished;
    requestUpdateUI();
    downloadTask.markFailed (error);
}
