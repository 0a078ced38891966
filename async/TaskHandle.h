#pragma once

#include "errors/Failure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// An owner's slot for its current task. Lives on the message thread.
// Cancelling advances the generation first, so every message the abandoned
// task still posts fails the handlers' staleness test.
class TaskHandle
{
public:
    TaskHandle();
    ~TaskHandle();

    TaskHandle (const TaskHandle&) = delete;
    TaskHandle& operator= (const TaskHandle&) = delete;

    void start (std::function<void()> newCanceller);
    void cancel();
    // Asks the task to stop but keeps listening: its handlers still accept
    // what it reports, so that the owner learns what it really did.
    void stop();
    bool isRunning() const { return static_cast<bool> (canceller); }

    // Called by a handler that accepted its task's outcome.
    void markSucceeded();
    void markFailed (Failure failure);

    // Whether the last task accepted succeeded; forgetSuccess makes the slot
    // ask again, as after a failure, without a failure to tell.
    bool hasSucceeded() const { return succeeded; }
    void forgetSuccess() { succeeded = false; }
    // Why the last task accepted failed; none after a success or while one runs.
    const std::optional<Failure>& getFailure() const { return failure; }

    // Shared with each call's TaskResource, which compares it with its snapshot.
    const std::shared_ptr<std::uint64_t>& getGeneration() const { return generation; }

private:
    std::shared_ptr<std::uint64_t> generation;
    std::function<void()> canceller;
    std::optional<Failure> failure;
    bool succeeded = false;
};

// The per-call record shared by the handlers of one task: where they store what
// they accept, and the generation they belong to.
template <typename Owner>
struct TaskResource
{
    TaskResource (Owner* ownerToUse, TaskHandle& handleToUse)
        : owner (ownerToUse), handle (&handleToUse), generation (handleToUse.getGeneration()), snapshot (*generation)
    {
    }

    bool isCurrent() const { return *generation == snapshot; }

    Owner* owner;
    TaskHandle* handle;
    std::shared_ptr<std::uint64_t> generation;
    std::uint64_t snapshot;
};
