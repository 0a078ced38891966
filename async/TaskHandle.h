#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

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
    void markFailed (std::exception_ptr failure);

    std::shared_ptr<std::uint64_t> generation;
    std::function<void()> canceller;
    std::exception_ptr error;
    bool done = false;
};

// The per-call record shared by the handlers of one task: where they store what
// they accept, and the generation they belong to.
template <typename Owner>
struct TaskResource
{
    TaskResource (Owner* ownerToUse, TaskHandle& handleToUse)
        : owner (ownerToUse), handle (&handleToUse), generation (handleToUse.generation), snapshot (*handleToUse.generation)
    {
    }

    bool isCurrent() const { return *generation == snapshot; }

    Owner* owner;
    TaskHandle* handle;
    std::shared_ptr<std::uint64_t> generation;
    std::uint64_t snapshot;
};
