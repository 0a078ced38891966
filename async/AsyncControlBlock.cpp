/*
 * Cancels a task through a flag it polls and an action that breaks off its current wait.
 */
#include "async/AsyncControlBlock.h"

#include "errors/Errors.h"

void AsyncControlBlock::requestCancel()
{
    // Set before the lock is taken, so a setInterruption() that runs first or last still meets the
    // cancel; if both see it, the action runs twice.
    flags.fetch_or (cancelRequested);

    const std::lock_guard<std::mutex> lock (interruptionLock);

    if (interruption)
        interruption();
}

void AsyncControlBlock::throwIfCancelled() const
{
    if (isCancelled())
        throw TaskCancelledError ("async task is cancelled");
}

void AsyncControlBlock::setInterruption (std::function<void()> action) const
{
    const std::lock_guard<std::mutex> lock (interruptionLock);
    interruption = std::move (action);

    // A cancel that came before the wait began must still end it.
    if (isCancelled() && interruption)
        interruption();
}

void AsyncControlBlock::clearInterruption() const
{
    // Waits for an action already running under this lock, which therefore must not call back into
    // here.
    const std::lock_guard<std::mutex> lock (interruptionLock);
    interruption = nullptr;
}

ScopedInterruption::ScopedInterruption (const AsyncControlBlock& controlToUse, std::function<void()> action)
    : control (controlToUse)
{
    control.setInterruption (std::move (action));
}

ScopedInterruption::~ScopedInterruption()
{
    control.clearInterruption();
}
