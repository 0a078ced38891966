#include "service/download/BackgroundWriteBack.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// What the owner and the thread share; an abandoned thread keeps its own.
struct BackgroundWriteBack::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    int descriptor = -1;
    std::int64_t offeredUpTo = 0;
    std::int64_t startedUpTo = 0;
    std::int64_t durableUpTo = 0;
    bool stopping = false;
    bool writerWaiting = false;
    int firstError = 0;
};

namespace
{
// A new open of the file behind descriptor: the write-back and flushes need
// no write access, and a lock taken on descriptor's open file is not shared.
int ownDescriptorFor (int descriptor)
{
    const auto path = "/proc/self/fd/" + std::to_string (descriptor);
    const auto own = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    return own >= 0 ? own : ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
}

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
    : step (stepBytes), aheadLimit (aheadLimitBytes), shared (std::make_shared<Shared>())
{
}

BackgroundWriteBack::~BackgroundWriteBack()
{
    abandon();
}

int BackgroundWriteBack::offer (int descriptor, std::int64_t writtenUpTo, const std::function<void()>& whileWaiting)
{
    auto& s = *shared;
    std::unique_lock<std::mutex> held (s.lock);

    if (s.firstError != 0)
        return s.firstError;

    if (! worker.joinable())
    {
        s.descriptor = ownDescriptorFor (descriptor);

        if (s.descriptor < 0)
            return s.firstError = errno;

        worker = std::thread ([state = shared, stepBytes = step]
                              {
                                  writeBackWhenOffered (*state, stepBytes);
                                  ::close (state->descriptor);
                              });
    }

    s.offeredUpTo = writtenUpTo;
    s.changed.notify_all();
    s.writerWaiting = true;
    const auto mayGoOn = [&] { return s.firstError != 0 || s.stopping || s.offeredUpTo - s.durableUpTo <= aheadLimit; };

    while (! s.changed.wait_for (held, std::chrono::milliseconds (100), mayGoOn))
    {
        if (! whileWaiting)
            continue;

        held.unlock();

        try
        {
            whileWaiting();
        }
        catch (...)
        {
            held.lock();
            s.writerWaiting = false;
            throw;
        }

        held.lock();
    }

    s.writerWaiting = false;
    return s.firstError;
}

void BackgroundWriteBack::askNoMore()
{
    {
        const std::lock_guard<std::mutex> held (shared->lock);
        shared->stopping = true;
    }

    shared->changed.notify_all();
}

int BackgroundWriteBack::stop (std::int64_t from)
{
    askNoMore();

    if (worker.joinable())
        worker.join();

    auto& s = *shared;
    const std::lock_guard<std::mutex> held (s.lock);
    s.stopping = false;
    s.offeredUpTo = s.startedUpTo = s.durableUpTo = from;
    return s.firstError;
}

void BackgroundWriteBack::abandon()
{
    askNoMore();

    if (worker.joinable())
        worker.detach();

    shared = std::make_shared<Shared>();
}

// A new range is started once a whole step has been offered; a smaller one
// only while the writer waits, so that what it waits for always moves. Ends
// at the first failure, or once no more is asked for.
void BackgroundWriteBack::writeBackWhenOffered (Shared& s, std::int64_t step)
{
    std::unique_lock<std::mutex> held (s.lock);

    for (;;)
    {
        s.changed.wait (held, [&]
                        { return s.stopping || s.offeredUpTo - s.startedUpTo >= step || (s.writerWaiting && s.offeredUpTo > s.durableUpTo); });

        if (s.stopping)
            return;

        const auto durable = s.durableUpTo, started = s.startedUpTo, offered = s.offeredUpTo;
        held.unlock();
        const auto error = writeBackRanges (s.descriptor, durable, started, offered);
        held.lock();

        if (error != 0)
        {
            s.firstError = error;
            s.changed.notify_all();
            return;
        }

        s.startedUpTo = offered;
        s.durableUpTo = started;
        s.changed.notify_all();
    }
}
