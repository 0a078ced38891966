#include "service/BackgroundWriteBack.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Starts [started, offered), then waits for [durable, started), drops it from
// the cache and flushes the file's data. Returns the errno of the first call
// that failed, or 0.
int writeBackRanges (int descriptor, std::int64_t durable, std::int64_t started, std::int64_t offered)
{
    if (offered > started && ::sync_file_range (descriptor, started, offered - started, SYNC_FILE_RANGE_WRITE) != 0)
        return errno;

    if (started > durable)
    {
        if (::sync_file_range (descriptor, durable, started - durable,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return errno;

        ::posix_fadvise (descriptor, durable, started - durable, POSIX_FADV_DONTNEED);

        if (::fdatasync (descriptor) != 0)
            return errno;
    }

    return 0;
}
} // namespace

BackgroundWriteBack::BackgroundWriteBack (std::int64_t stepBytes, std::int64_t aheadLimitBytes)
    : step (stepBytes), aheadLimit (aheadLimitBytes)
{
}

BackgroundWriteBack::~BackgroundWriteBack()
{
    stop (0);
}

int BackgroundWriteBack::offer (int descriptor, std::int64_t writtenUpTo)
{
    std::unique_lock<std::mutex> held (lock);
    target = descriptor;
    offeredUpTo = writtenUpTo;

    if (! worker.joinable())
        worker = std::thread ([this] { writeBackWhenOffered(); });

    changed.notify_all();
    writerWaiting = true;
    changed.wait (held, [this] { return firstError != 0 || stopping || offeredUpTo - durableUpTo <= aheadLimit; });
    writerWaiting = false;
    return firstError;
}

int BackgroundWriteBack::failure()
{
    const std::lock_guard<std::mutex> held (lock);
    return firstError;
}

void BackgroundWriteBack::askNoMore()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
    }

    changed.notify_all();
}

int BackgroundWriteBack::stop (std::int64_t from)
{
    askNoMore();

    if (worker.joinable())
        worker.join();

    const std::lock_guard<std::mutex> held (lock);
    stopping = false;
    offeredUpTo = startedUpTo = durableUpTo = from;
    return firstError;
}

// A new range is started once a whole step has been offered; a smaller one
// only while the writer waits, so that what it waits for always moves.
void BackgroundWriteBack::writeBackWhenOffered()
{
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        changed.wait (held, [this]
                      { return stopping || offeredUpTo - startedUpTo >= step || (writerWaiting && offeredUpTo > durableUpTo); });

        if (stopping)
            return;

        const auto descriptor = target;
        const auto durable = durableUpTo, started = startedUpTo, offered = offeredUpTo;
        held.unlock();
        const auto error = writeBackRanges (descriptor, durable, started, offered);
        held.lock();

        if (error != 0)
        {
            firstError = error;
            changed.notify_all();
            return;
        }

        startedUpTo = offered;
        durableUpTo = started;
        changed.notify_all();
    }
}
