#include "service/download/DownloadAttempt.h"

#include "service/computer/NetworkGate.h"
#include "service/transport/HttpTransfer.h"

#include <fmt/format.h>

namespace
{
// An error answer this small is read to its end, so that the connection stays
// open for the next attempt; a larger or unmeasured one is cut off at its head.
constexpr std::int64_t readableErrorBody = 16384;

// After a change of the network, a transfer that has had no byte for this
// long is taken to be on a route that is gone: far sooner than the stall
// limit, and far longer than a working link's pause between two reads.
constexpr auto quietAfterNetworkChange = std::chrono::seconds (1);

// Tells the gate (if any) that a transfer runs, for the life of the object.
class RunningTransfer
{
public:
    explicit RunningTransfer (const NetworkGate* gateToTell) : gate (gateToTell)
    {
        if (gate != nullptr)
            gate->transferStarted();
    }

    ~RunningTransfer()
    {
        if (gate != nullptr)
            gate->transferEnded();
    }

    RunningTransfer (const RunningTransfer&) = delete;
    RunningTransfer& operator= (const RunningTransfer&) = delete;

private:
    const NetworkGate* const gate;
};
} // namespace

void DownloadAttempt::run (const AsyncControlBlock& control)
{
    const auto request = download.nextRequest();
    const auto& settings = download.getSettings();
    const auto networkChangesBefore = settings.network != nullptr ? settings.network->changes() : 0;
    const RunningTransfer running (settings.network.get());
    HttpTransfer transfer (control, download.link(), request.headers, settings.transfer);
    transfer.shareConnections (download.getConnections()->cache());

    try
    {
        transfer.perform ([&] (const ResponseHead& head) { takeHead (head, request.resuming); },
                          [&] (const char* data, std::size_t size) { takeBody (data, size); },
                          [&]
                          {
                              if (answered)
                                  download.report (false);

                              giveWayWhenDue (networkChangesBefore);
                          });
    }
    catch (const AttemptGaveWay&)
    {
        download.report (true);
        throw;
    }
    catch (const DownloaderBaseError& e)
    {
        // The handlers' own failures, a refused answer and a cancel are told as they are.
        if (! transfer.brokeOff())
            throw;

        belowSpeedFloor = transfer.fellBelowSpeedFloor();

        if (statusFailure != nullptr)
            std::rethrow_exception (statusFailure);

        if (! answered)
            throw;

        // curl's failure after the answer began is told with the count.
        download.report (true);
        const auto written = download.bytesWritten();
        const auto total = download.totalBytes();
        throw ClientError (total >= 0 ? fmt::format ("transfer broke off after {} of {} bytes: {}", written, total, e.what())
                                      : fmt::format ("transfer broke off after {} bytes: {}", written, e.what()),
                           { FailureKind::cutShort });
    }

    if (statusFailure != nullptr)
        std::rethrow_exception (statusFailure);

    download.report (true);
    download.requireComplete();
}

void DownloadAttempt::takeHead (const ResponseHead& head, bool resuming)
{
    if (download.takeHead (head, resuming))
        answered = true;
    else
        failOnStatus (head);
}

void DownloadAttempt::takeBody (const char* data, std::size_t size)
{
    // The body of an error answer is read only to keep its connection.
    if (statusFailure != nullptr)
        return;

    download.append (data, size);
    lastArrival = Clock::now();
}

void DownloadAttempt::failOnStatus (const ResponseHead& head)
{
    auto failure = httpStatusError ((std::int32_t) head.status, head.retryAfter);

    if (head.contentLength < 0 || head.contentLength > readableErrorBody)
        std::rethrow_exception (failure);

    statusFailure = std::move (failure);
}

// Throws AttemptGaveWay when the computer is going to sleep, or when the
// network changed since the attempt began and no byte has come for a while.
void DownloadAttempt::giveWayWhenDue (std::uint64_t networkChangesBefore) const
{
    const auto& network = download.getSettings().network;

    if (network == nullptr)
        return;

    if (network->isAsleep())
        throw AttemptGaveWay {};

    if (network->changes() != networkChangesBefore && Clock::now() - lastArrival >= quietAfterNetworkChange)
        throw AttemptGaveWay {};
}
