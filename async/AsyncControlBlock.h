#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The one datum a task shares with its owner: the cancel request.
struct AsyncControlBlock : std::enable_shared_from_this<AsyncControlBlock>
{
    static constexpr std::uint32_t cancelRequested = 1;

    std::atomic<std::uint32_t> flags { 0 };

    bool isCancelled() const { return (flags.load() & cancelRequested) != 0; }
    void requestCancel() { flags.fetch_or (cancelRequested); }

    // Cancellation point: throws TaskCancelledError once the owner has cancelled.
    void throwIfCancelled() const;
};

// (done, total, message) as a task reports it; the meaning belongs to the task.
using ProgressFunction = std::function<void (double, double, std::string)>;
