#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// What a task shares with its owner: the cancel request, and how to break the
// task out of a blocking wait (a network connect or read) when it comes.
struct AsyncControlBlock : std::enable_shared_from_this<AsyncControlBlock>
{
    static constexpr std::uint32_t cancelRequested = 1;

    std::atomic<std::uint32_t> flags { 0 };

    bool isCancelled() const { return (flags.load() & cancelRequested) != 0; }

    // Sets the cancel bit, then interrupts the task's blocking wait, if any.
    void requestCancel();

    // Cancellation point: throws TaskCancelledError once the owner has cancelled.
    void throwIfCancelled() const;

    // Called by the task around a blocking wait. The action runs on the
    // cancelling thread, at once if the task is already cancelled; it must only
    // interrupt the wait. Clearing waits for an action that is running.
    void setInterruption (std::function<void()> action) const;
    void clearInterruption() const;

private:
    mutable std::mutex interruptionLock;
    mutable std::function<void()> interruption;
};

// Keeps an interruption in place for the life of a blocking operation.
class ScopedInterruption
{
public:
    ScopedInterruption (const AsyncControlBlock& control, std::function<void()> action);
    ~ScopedInterruption();

    ScopedInterruption (const ScopedInterruption&) = delete;
    ScopedInterruption& operator= (const ScopedInterruption&) = delete;

private:
    const AsyncControlBlock& control;
};

// (done, total, message) as a task reports it; the meaning belongs to the task.
using ProgressFunction = std::function<void (double, double, std::string)>;
