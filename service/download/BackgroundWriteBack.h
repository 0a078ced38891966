#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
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
// The thread works on a descriptor of its own for the same file (no lock of
// the writer's goes with it), so that one abandoned ends by itself without
// holding up its owner. Only the thread that made the object calls it.
class BackgroundWriteBack
{
public:
    BackgroundWriteBack (std::int64_t step, std::int64_t aheadLimit);
    ~BackgroundWriteBack();

    BackgroundWriteBack (const BackgroundWriteBack&) = delete;
    BackgroundWriteBack& operator= (const BackgroundWriteBack&) = delete;

    // Bytes up to writtenUpTo of descriptor have been written. Waits while
    // the disk is too far behind, calling whileWaiting every tenth of a
    // second (it may throw to stop waiting). Returns the error (errno) of the
    // first call that failed, 0 while none has: a failed write-back or flush
    // may have lost data that no later flush reports again, and nothing more
    // goes to the disk from here after one.
    int offer (int descriptor, std::int64_t writtenUpTo, const std::function<void()>& whileWaiting = {});

    // Nothing more starts after this; what runs goes on. For whoever makes
    // the last flush themselves, beside it.
    void askNoMore();

    // Waits for what runs, ends the thread and returns that error. Offers
    // after it start from `from` (the file's new length, once emptied).
    int stop (std::int64_t from);

    // Lets the thread end by itself once what runs is done, without waiting:
    // for a file left unfinished. Offers after it start a new file from 0.
    void abandon();

private:
    struct Shared;

    static void writeBackWhenOffered (Shared& shared, std::int64_t step);

    const std::int64_t step;
    const std::int64_t aheadLimit;
    std::shared_ptr<Shared> shared;
    std::thread worker;
};
