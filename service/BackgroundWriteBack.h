#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Puts a file on the disk on a thread of its own while more of it is
// written: each new range of at least `step` bytes is started
// (sync_file_range), the one before it waited for, dropped from the page
// cache and made durable (fdatasync). Started, a range goes to the disk while
// the next arrives; waited for, it leaves no dirty pages behind; dropped, it
// does not push the user's other files out of the cache; made durable, it
// leaves the disk's own write cache nearly empty for the flush that ends the
// file (that cache is emptied only by such a flush, and left to the last one
// it would hold most of a large file). The writer waits only when the disk
// falls more than `aheadLimit` bytes behind.
//
// Only the thread that made it calls it. The descriptor given to offer()
// must stay open until stop() has returned.
class BackgroundWriteBack
{
public:
    BackgroundWriteBack (std::int64_t step, std::int64_t aheadLimit);
    ~BackgroundWriteBack();

    BackgroundWriteBack (const BackgroundWriteBack&) = delete;
    BackgroundWriteBack& operator= (const BackgroundWriteBack&) = delete;

    // Bytes up to writtenUpTo of descriptor have been written. Waits while
    // the disk is too far behind; returns failure().
    int offer (int descriptor, std::int64_t writtenUpTo);

    // The error (errno) of the first call that failed, 0 while none has. A
    // failed write-back or flush may have lost data that no later flush
    // reports again. Nothing more goes to the disk from here after one.
    int failure();

    // Nothing more starts after this; what runs goes on. For whoever makes
    // the last flush themselves, beside it.
    void askNoMore();

    // Waits for what runs, ends the thread and returns failure(). Offers
    // after it start from `from` (the file's new length, once emptied).
    int stop (std::int64_t from);

private:
    void writeBackWhenOffered();

    const std::int64_t step;
    const std::int64_t aheadLimit;

    std::mutex lock;
    std::condition_variable changed;
    int target = -1;
    std::int64_t offeredUpTo = 0;
    std::int64_t startedUpTo = 0;
    std::int64_t durableUpTo = 0;
    bool stopping = false;
    bool writerWaiting = false;
    int firstError = 0;
    std::thread worker;
};
