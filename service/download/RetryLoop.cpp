#include "service/download/RetryLoop.h"

#include "service/computer/NetworkGate.h"
#include "service/download/DownloadAttempt.h"
#include "service/retry/RetryPause.h"
#include "service/retry/RetryPolicy.h"
#include "service/retry/RetryTable.h"

#include <optional>
#include <random>

namespace
{
constexpr int retryLimit = 3;
// Between the free attempts of a computer that has just woken.
constexpr auto wakingPause = std::chrono::milliseconds (500);

using Clock = std::chrono::steady_clock;

// The link handed out again, or nothing when it cannot be had: then the
// refusal, not why the service could not be asked, is what the user needs
// to read. A cancel ends the download as always.
std::optional<FreshLink> askForFreshLink (const AsyncControlBlock& control, const FreshLinkFunction& freshLink)
{
    try
    {
        return freshLink (control);
    }
    catch (const std::exception&)
    {
        control.throwIfCancelled();
        return std::nullopt;
    }
}

// The bytes an attempt that fell below the speed floor may have added by
// trickling alone: what the floor asks for over one span.
std::int64_t trickleAllowance (const TransferLimits& limits)
{
    return (std::int64_t) ((double) limits.speedFloor * std::chrono::duration<double> (limits.speedFloorTime).count());
}

// How far the download has come over time, across its attempts: it ends
// once it has not added the speed floor's worth within the window.
class ProgressMark
{
public:
    ProgressMark (std::int64_t bytes, std::int64_t speedFloor, std::chrono::milliseconds windowToUse)
        : window (windowToUse),
          at (Clock::now()),
          bytesThen (bytes),
          needed ((std::int64_t) ((double) speedFloor * std::chrono::duration<double> (window).count()))
    {
    }

    // True when bytes is enough progress since the mark, which then moves on.
    bool advance (std::int64_t bytes)
    {
        // A piece started over counts from where it now stands.
        bytesThen = std::min (bytesThen, bytes);

        if (bytes - bytesThen < needed)
            return false;

        at = Clock::now();
        bytesThen = bytes;
        return true;
    }

    bool expired() const { return Clock::now() - at >= window; }

    // Time without a network is no time without progress.
    void restart (std::int64_t bytes)
    {
        at = Clock::now();
        bytesThen = bytes;
    }

private:
    const std::chrono::milliseconds window;
    Clock::time_point at;
    std::int64_t bytesThen;
    const std::int64_t needed;
};

} // namespace

void downloadWithRetries (const AsyncControlBlock& control, const RetryFunction& onRetry, Download& download)
{
    const auto& settings = download.getSettings();
    const auto* network = settings.network.get();
    std::mt19937 chances (std::random_device {}());
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    int retries = 0;
    std::exception_ptr refusal;
    ProgressMark mark (download.bytesWritten(), settings.transfer.speedFloor, settings.progressWindow);

    for (;;)
    {
        if (network != nullptr && network->isAsleep())
        {
            network->waitUntilAwakeAndAvailable (control);
            // Time asleep is no time without progress.
            mark.restart (download.bytesWritten());
        }

        const auto before = download.bytesWritten();
        DownloadAttempt attempt (download);
        FailureFacts facts;
        std::exception_ptr failure;

        try
        {
            attempt.run (control);
            return;
        }
        catch (const AttemptGaveWay&)
        {
            facts = FailureFacts { FailureKind::gaveWay };
        }
        catch (const DownloaderBaseError& e)
        {
            facts = e.facts();
            failure = std::current_exception();
        }

        RetryContext context;
        context.networkAvailable = network == nullptr || network->isAvailable();
        context.justWoke = network != nullptr && network->wokeWithin (settings.offlinePause);
        context.linkCanBeRenewed = static_cast<bool> (settings.freshLink);
        const auto step = nextStep (facts, context);

        switch (step)
        {
            case NextStep::never:
                std::rethrow_exception (failure);

            // The next attempt waits for the computer to wake, if it sleeps.
            case NextStep::giveWay:
                continue;

            // A second refusal, or a fresh link that cannot be had or does
            // not belong to this piece, ends the download with the first.
            case NextStep::withFreshLink:
            {
                if (refusal != nullptr)
                    std::rethrow_exception (refusal);

                refusal = failure;
                onRetry ({ retries, retryLimit, {}, false, true });
                const auto fresh = askForFreshLink (control, settings.freshLink);
                onRetry ({ retries, retryLimit, {}, false, false });

                if (! fresh || ! download.follow (*fresh))
                    std::rethrow_exception (refusal);

                continue;
            }

            // Without a network an attempt that got no answer counts for
            // nothing; the next one starts as soon as the network is back.
            // Just after waking the network may not be back yet even where
            // the monitor says it is: attempts that reach no one are free.
            case NextStep::whenNetworkIsBack:
                if (! context.networkAvailable)
                {
                    onRetry ({ retries, retryLimit, settings.offlinePause, true });
                    network->waitUntilAvailable (control, settings.offlinePause);
                    mark.restart (download.bytesWritten());
                }
                else
                {
                    pauseBeforeRetry (control, wakingPause);
                }

                continue;

            case NextStep::afterBackoff:
            case NextStep::afterServersWait:
                break;
        }

        // A trickle adds a few bytes on every attempt: it uses up a retry
        // as an attempt that added nothing does, unless it added more
        // than trickling alone can (a transfer that ran well, then slowed).
        const auto added = download.bytesWritten() - before;
        const auto progressed = added > (attempt.trickled() ? trickleAllowance (settings.transfer) : 0);

        // Real progress gives the download its retries back.
        if (mark.advance (download.bytesWritten()))
            retries = 0;

        if (mark.expired() || (! progressed && retries == retryLimit))
            std::rethrow_exception (failure);

        // An attempt that added bytes pauses as briefly as a first retry.
        const auto wait = step == NextStep::afterServersWait ? *facts.retryAfter
                                                             : backoffDelay (progressed ? 1 : retries + 1, unit (chances));

        if (! progressed)
            onRetry ({ ++retries, retryLimit, wait });

        pauseBeforeRetry (control, wait);
    }
}
