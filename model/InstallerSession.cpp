/*
 * Drives a download through its phases. A job starts only when the update info is ready and every
 * earlier job has ended; until then the phase is waiting, and updateInfoEnded or jobEnded moves it
 * on. Task callbacks check that they are still current before they change the flow's state. A
 * finished, failed or cancelled download goes through end, which stores the outcome and tells the
 * listeners. When the network returns, networkChanged sends failed work down the same paths again.
 */
#include "model/InstallerSession.h"

#include "async/AsyncCall.h"
#include "async/TaskRunner.h"

#include <cmath>

InstallerSession::InstallerSession (TaskRunner& tasksToUse, ServiceEndpoints endpointsToUse)
    : tasks (tasksToUse),
      endpoints (std::move (endpointsToUse))
{
    requestUpdateInfo();
}

InstallerSession::~InstallerSession()
{
    // The callbacks reach the session through their resource's owner, so both tasks are cancelled
    // before the members go.
    downloadTask.cancel();
    updateInfoTask.cancel();
}

void InstallerSession::requestUpdateInfo()
{
    // A failed request passes this check, so calling the method again is how a failure is retried.
    if (updateInfoTask.hasSucceeded() || updateInfoTask.isRunning())
        return;

    updateInfo.reset();

    auto resource = std::make_shared<TaskResource<InstallerSession>> (this, updateInfoTask);

    auto onResult = [resource] (UpdateInfoPtr answer)
    {
        if (! resource->isCurrent())
            return;

        // The answer is stored and the handle marked before updateInfoEnded, which reads the
        // handle's state and may start a job that dereferences updateInfo at once.
        resource->owner->updateInfo = std::move (answer);
        resource->handle->markSucceeded();
        resource->owner->updateInfoEnded();
    };

    auto onError = [resource] (Failure failure)
    {
        if (! resource->isCurrent())
            return;

        resource->handle->markFailed (std::move (failure));
        resource->owner->updateInfoEnded();
    };

    // Holds copies and a share of the connections instead of the session, so the request does not
    // depend on the session's lifetime.
    auto request = [serviceEndpoints = endpoints, shared = connections] (const AsyncControlBlock& control, ProgressFunction)
    {
        return fetchUpdateInfo (serviceEndpoints, control, &shared->cache());
    };

    updateInfoTask.start (tasks.call<UpdateInfoPtr> (std::move (request), std::move (onResult), {}, std::move (onError)));
}

int InstallerSession::getSecondsUntilRetry() const
{
    if (phase != DownloadPhase::downloading)
        return 0;

    // With 2300 ms left this gives 3; a pause already over, or none so far, gives 0.
    const auto left = retryAtMs - juce::Time::getMillisecondCounterHiRes();
    return left > 0.0 ? (int) std::ceil (left / 1000.0) : 0;
}

InstallerSession::UpdateInfoState InstallerSession::getUpdateInfoState() const
{
    if (updateInfoTask.hasSucceeded())
        return UpdateInfoState::ready;

    // Whatever has neither succeeded nor is running counts as failed.
    return updateInfoTask.isRunning() ? UpdateInfoState::requesting : UpdateInfoState::failed;
}

void InstallerSession::updateInfoEnded()
{
    if (phase != DownloadPhase::waiting)
        return changed();

    if (getUpdateInfoState() == UpdateInfoState::ready)
        return startDownloadWhenReady();

    // tryAgain sets this flag and startDownload clears it: a repeated download ends as failed,
    // while a first one returns to idle and leaves the error with the request.
    if (failWithUpdateInfo)
    {
        DownloadOutcome failed;
        failed.kind = DownloadOutcome::Kind::failed;
        failed.failure = updateInfoTask.getFailure();
        return end (std::move (failed));
    }

    phase = DownloadPhase::idle;
    changed();
}

void InstallerSession::startDownload (const juce::File& folder)
{
    if (phase != DownloadPhase::idle)
        return;

    downloadFolder = folder;
    failWithUpdateInfo = false;
    startDownloadWhenReady();
}

void InstallerSession::tryAgain (const juce::File& folder)
{
    // A cancelled download may be repeated as well as a failed one.
    if (phase != DownloadPhase::ended || outcome.kind == DownloadOutcome::Kind::succeeded)
        return;

    downloadFolder = folder;
    outcome = {};
    failWithUpdateInfo = true;
    // Signed links expire: the next attempt asks the service for the link again.
    updateInfoTask.forgetSuccess();
    updateInfo.reset();
    startDownloadWhenReady();
}

void InstallerSession::startDownloadWhenReady()
{
    // Cleared before the wait too, so that listeners do not see the previous attempt's progress.
    bytesDone = 0.0;
    bytesTotal = 0.0;
    lastRetry = {};
    retryAtMs = 0.0;

    // When only an earlier job is in the way, requestUpdateInfo returns at once and jobEnded
    // starts the download later.
    if (getUpdateInfoState() != UpdateInfoState::ready || unfinishedJobs > 0)
    {
        phase = DownloadPhase::waiting;
        requestUpdateInfo();
        return changed();
    }

    startJob();
    changed();
}

void InstallerSession::startJob()
{
    using Resource = TaskResource<InstallerSession>;
    auto resource = std::make_shared<Resource> (this, downloadTask);
    const juce::WeakReference<InstallerSession> session (this);

    // The job gets its own copies, since tryAgain resets updateInfo and may change the folder.
    const auto folder = downloadFolder.getFullPathName().toStdString();
    const auto link = updateInfo->downloadLink;
    const auto announcedSize = updateInfo->totalSize;

    // A retry only pauses: the bytes so far stay as they are.
    auto onRetry = deliverOnMessageThread<RetryNotice> ([resource] (const RetryNotice& notice)
    {
        if (! resource->isCurrent())
            return;

        resource->owner->lastRetry = notice;
        // Kept as a point in time, so the remaining seconds can be worked out whenever they are
        // asked for: a wait of 2500 ms told at 10000 ends at 12500.
        resource->owner->retryAtMs = juce::Time::getMillisecondCounterHiRes() + (double) notice.wait.count();
        resource->owner->changed();
        resource->owner->tell ([&notice] (Listener& l) { l.downloadRetrying (notice); });
    });

    DownloadSettings settings;
    settings.network = networkGate;
    settings.connections = connections;
    settings.freshLink = [serviceEndpoints = endpoints, shared = connections] (const AsyncControlBlock& control)
    {
        // One attempt: the download waits on it, and a refusal it cannot
        // mend ends the download as it would have without it.
        const auto fresh = fetchUpdateInfo (serviceEndpoints, control, &shared->cache(), 0);
        return FreshLink { fresh->downloadLink, fresh->totalSize };
    };

    auto job = [folder, link, announcedSize, onRetry, settings] (const AsyncControlBlock& control, ProgressFunction progress)
    {
        return downloadInstaller (control, progress, onRetry, folder, link, announcedSize, settings);
    };

    auto onResult = [resource, session] (DownloadedInstaller installer)
    {
        // Counted before the isCurrent check, because a job that is no longer current must still
        // lower unfinishedJobs, or a waiting download would never start. The weak reference covers
        // a session that is already gone.
        if (session != nullptr)
            session->jobEnded();

        if (! resource->isCurrent())
            return;

        resource->handle->markSucceeded();

        DownloadOutcome succeeded;
        succeeded.kind = DownloadOutcome::Kind::succeeded;
        succeeded.installerFile = juce::File (juce::String::fromUTF8 (installer.path.data(), (int) installer.path.size()));
        succeeded.executable = installer.executable;
        succeeded.checkedDigest = installer.checkedDigest;
        succeeded.digestOverHttps = installer.digestOverHttps;
        resource->owner->end (std::move (succeeded));
    };

    auto onProgress = [resource] (double done, double total, std::string)
    {
        if (! resource->isCurrent())
            return;

        resource->owner->bytesDone = done;
        resource->owner->bytesTotal = total;
        resource->owner->tell ([done, total] (Listener& l) { l.downloadProgressed (done, total); });
    };

    auto onError = [resource, session] (Failure failure)
    {
        if (session != nullptr)
            session->jobEnded();

        if (! resource->isCurrent())
            return;

        resource->handle->markFailed (failure);

        DownloadOutcome failed;
        // A cancellation arrives as an error too. It ends without a failure, and networkChanged
        // does not restart it.
        failed.kind = failure.kind() == FailureKind::cancelled ? DownloadOutcome::Kind::cancelled : DownloadOutcome::Kind::failed;

        if (failed.kind == DownloadOutcome::Kind::failed)
            failed.failure = std::move (failure);
        resource->owner->end (std::move (failed));
    };

    // Raised once for each started job; onResult and onError lower it again through jobEnded.
    ++unfinishedJobs;
    phase = DownloadPhase::downloading;
    downloadTask.start (tasks.call<DownloadedInstaller> (std::move (job), std::move (onResult), std::move (onProgress), std::move (onError)));
}

void InstallerSession::jobEnded()
{
    --unfinishedJobs;

    // When the current job ends, the phase is still downloading or stopping, so nothing starts
    // here; this is for a download that waited for an older job.
    if (phase == DownloadPhase::waiting && unfinishedJobs == 0 && getUpdateInfoState() == UpdateInfoState::ready)
    {
        startJob();
        changed();
    }
}

void InstallerSession::cancelDownload()
{
    if (phase == DownloadPhase::downloading)
    {
        // What the job did is the outcome: it may already have put the
        // installer in place, or be flushing it to a slow disk.
        downloadTask.stop();
        // Not ended yet: the job's result or error still arrives and calls end. Cancelling again
        // in this phase does nothing.
        phase = DownloadPhase::stopping;
        return changed();
    }

    if (phase != DownloadPhase::waiting)
        return;

    // No job of this download is running, so it can end here. The update-info request goes on, and
    // its answer then only changes the state shown.
    DownloadOutcome cancelled;
    cancelled.kind = DownloadOutcome::Kind::cancelled;
    end (std::move (cancelled));
}

void InstallerSession::end (DownloadOutcome newOutcome)
{
    outcome = std::move (newOutcome);
    // Set after the move, which replaces the whole outcome including its folder.
    outcome.folder = downloadFolder;
    phase = DownloadPhase::ended;
    // Told before the change of state moves the window on (the Finished page
    // takes the focus): the desktop decides on its notice as the user left it.
    tell ([this] (Listener& l) { l.downloadEnded (outcome); });
    changed();
}

void InstallerSession::changed()
{
    tell ([] (Listener& l) { l.installerSessionChanged(); });
}

// Walks a copy and checks each listener against the live list, so one removed meanwhile is not
// called, and one added meanwhile hears only later events.
template <typename Event>
void InstallerSession::tell (Event&& event)
{
    // A listener may remove itself or another while being told.
    for (auto* listener : juce::Array<Listener*> (listeners))
        if (listeners.contains (listener))
            event (*listener);
}

// Worked out anew on each call, so the explanation of the same failure follows the network's
// state.
FailureCause InstallerSession::getUpdateInfoFailure() const
{
    const auto& failure = updateInfoTask.getFailure();
    return failure.has_value() ? failureCauseOf (*failure, lastNetworkState.available) : FailureCause {};
}

void InstallerSession::sleepChanged (bool asleep)
{
    if (asleep == computerAsleep)
        return;

    computerAsleep = asleep;
    changed();
}

void InstallerSession::networkChanged (NetworkState state)
{
    if (state == lastNetworkState)
        return;

    // Compared before lastNetworkState is overwritten; only the step from away to available
    // restarts anything.
    const auto cameBack = state.available && ! lastNetworkState.available;
    lastNetworkState = state;
    tell ([&state] (Listener& l) { l.networkStateChanged (state); });

    if (cameBack)
    {
        const auto& requestFailure = updateInfoTask.getFailure();

        if (getUpdateInfoState() == UpdateInfoState::failed && requestFailure.has_value() && needsTheNetwork (requestFailure->kind()))
            requestUpdateInfo();

        // The failure's own kind is tested, not the offline wording. tryAgain tells the change
        // itself, so the call below is skipped.
        if (phase == DownloadPhase::ended && outcome.kind == DownloadOutcome::Kind::failed
            && outcome.failure.has_value() && needsTheNetwork (outcome.failure->kind()))
            return tryAgain (downloadFolder);
    }

    changed();
}
