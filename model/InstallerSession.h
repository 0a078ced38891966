#pragma once

#include "async/TaskHandle.h"
#include "model/DownloadOutcome.h"
#include "model/FailureCause.h"
#include "service/download/DownloadJob.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/computer/NetworkWatch.h"
#include "service/updates/UpdateInfo.h"

#include <juce_core/juce_core.h>

#include <optional>

class TaskRunner;

// The download flow from the update-info request to the installer on disk:
// owns both tasks, decides when the download may start, and keeps its
// progress and outcome. Lives on the message thread; the pages show its state
// and forward the user's intent to it.
class InstallerSession
{
public:
    enum class UpdateInfoState { requesting, failed, ready };

    // waiting: a download was asked for and starts once the update info is
    // ready. stopping: cancelled, while the job finishes what it cannot
    // interrupt; it ends as what the job did (cancelled, or done after all).
    enum class DownloadPhase { idle, waiting, downloading, stopping, ended };

    // Told synchronously, on the message thread: installerSessionChanged after
    // every change of state, so that a listener sees each change with the
    // state that caused it; the others as the download reports, whichever
    // page shows.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void installerSessionChanged() {}
        // Bytes written and expected (negative while unknown).
        virtual void downloadProgressed (double /*done*/, double /*total*/) {}
        virtual void downloadRetrying (const RetryNotice&) {}
        virtual void networkStateChanged (const NetworkState&) {}
        // Just before the change of state to ended is told.
        virtual void downloadEnded (const DownloadOutcome&) {}
    };

    // Both tasks run on tasks; the update info comes from endpoints. Starts
    // the update-info request at once.
    InstallerSession (TaskRunner& tasks, ServiceEndpoints endpoints);
    ~InstallerSession();

    // Starts the update-info request unless it is running or has succeeded.
    void requestUpdateInfo();
    UpdateInfoState getUpdateInfoState() const;
    const UpdateInfoPtr& getUpdateInfo() const { return updateInfo; }
    // Why the last update-info request failed; null otherwise.
    const std::optional<Failure>& getUpdateInfoError() const { return updateInfoTask.getFailure(); }
    // The same as the pages explain it: offline while the network is away.
    FailureCause getUpdateInfoFailure() const;

    // Downloads into folder as soon as the update info is ready (asking for it
    // again after a failure). When that request fails, the session goes back
    // to idle and the failure is the update info's.
    void startDownload (const juce::File& folder);
    // After an ended download: forgets its outcome, asks the service for the
    // link again and downloads it into folder. When the update info fails
    // meanwhile, the download ends as failed with that error.
    void tryAgain (const juce::File& folder);
    // Ends a waiting download as cancelled at once; a running one stops, and
    // ends when its job has (the job removes what it wrote unless the
    // installer was already in place).
    void cancelDownload();

    DownloadPhase getDownloadPhase() const { return phase; }
    // Bytes written and expected (negative while unknown) of the running download.
    double getBytesDone() const { return bytesDone; }
    double getBytesTotal() const { return bytesTotal; }
    // The last retry of the running download (retry 0 before any).
    const RetryNotice& getLastRetry() const { return lastRetry; }
    // Whether the running download is asking the update service for a fresh link.
    bool isRenewingLink() const { return phase == DownloadPhase::downloading && lastRetry.renewingLink; }
    // Whole seconds (rounded up) until the running download tries again,
    // or 0 when it is not pausing before a retry.
    int getSecondsUntilRetry() const;
    const DownloadOutcome& getOutcome() const { return outcome; }

    // The network as its watch last told it (available until told). While it
    // is away, failures that needed it are explained as offline; when it comes
    // back, a failed update-info request is asked again and a download that
    // failed for want of it starts again, by themselves. Nothing is held back
    // while it is away.
    void networkChanged (NetworkState state);
    NetworkState getNetworkState() const { return lastNetworkState; }
    // The computer is about to sleep (true) or has woken. A running download
    // learns of it through its network gate; the session only keeps it for
    // the pages to say.
    void sleepChanged (bool asleep);
    bool isAsleep() const { return computerAsleep; }
    // Where a download between its attempts learns of the network (none: it
    // does not wait for it).
    void setNetworkGate (std::shared_ptr<const NetworkGate> gate) { networkGate = std::move (gate); }

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeAllInstancesOf (listener); }

    // The request's slot, for tests that cancel it or watch its generation.
    TaskHandle& getUpdateInfoTask() { return updateInfoTask; }

private:
    void updateInfoEnded();
    void startDownloadWhenReady();
    void startJob();
    void jobEnded();
    void end (DownloadOutcome newOutcome);
    void changed();
    template <typename Event>
    void tell (Event&& event);

    juce::File downloadFolder;
    TaskRunner& tasks;
    const ServiceEndpoints endpoints;
    // The update info's connections, kept for the download and a fresh link.
    const SharedConnectionsPtr connections = std::make_shared<SharedConnections>();
    UpdateInfoPtr updateInfo;
    TaskHandle updateInfoTask;
    TaskHandle downloadTask;
    DownloadPhase phase = DownloadPhase::idle;
    bool failWithUpdateInfo = false;
    // A cancelled job still removes its file when it stops, so the next one
    // starts only after every earlier job has ended.
    int unfinishedJobs = 0;
    double bytesDone = 0.0;
    double bytesTotal = 0.0;
    RetryNotice lastRetry;
    // When the pause before lastRetry ends, on juce::Time::getMillisecondCounterHiRes.
    double retryAtMs = 0.0;
    DownloadOutcome outcome;
    // A plain array: juce::ListenerList's iterator trips GCC 12's
    // dangling-pointer warning inside JUCE's header.
    juce::Array<Listener*> listeners;

    NetworkState lastNetworkState;
    bool computerAsleep = false;
    std::shared_ptr<const NetworkGate> networkGate;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstallerSession)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerSession)
};
