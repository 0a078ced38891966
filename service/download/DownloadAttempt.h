#pragma once

#include "service/download/Download.h"

// An attempt that stopped before its end without anything having failed:
// the computer is going to sleep, or the network changed under a transfer
// that went quiet. The next attempt asks for the rest; no retry is used.
struct AttemptGaveWay
{
};

// One request for the file or the rest of its piece, on the job's worker
// thread. What only this request knows (whether it was answered, when its
// last byte came, an error answer being read) lives and ends with it.
class DownloadAttempt
{
public:
    explicit DownloadAttempt (Download& downloadToContinue) : download (downloadToContinue) {}

    // Runs the request to the end of the file. Throws the failure, or
    // AttemptGaveWay.
    void run (const AsyncControlBlock& control);

    // After run threw: whether it ended because bytes came in below the speed floor.
    bool trickled() const { return belowSpeedFloor; }

private:
    void takeHead (const ResponseHead& head, bool resuming);
    void takeBody (const char* data, std::size_t size);
    void failOnStatus (const ResponseHead& head);
    void giveWayWhenDue (std::uint64_t networkChangesBefore) const;

    using Clock = std::chrono::steady_clock;

    Download& download;
    bool answered = false;
    bool belowSpeedFloor = false;
    Clock::time_point lastArrival = Clock::now();
    // The status error of an answer whose short body is still being read.
    std::exception_ptr statusFailure;
};
