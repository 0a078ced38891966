/*
 * Tracks one task through its canceller: a set canceller means running. cancel and an accepted
 * outcome empty it, while stop leaves it set.
 */
#include "async/TaskHandle.h"

TaskHandle::TaskHandle() : generation (std::make_shared<std::uint64_t> (0))
{
}

TaskHandle::~TaskHandle()
{
    cancel();
}

void TaskHandle::start (std::function<void()> newCanceller)
{
    canceller = std::move (newCanceller);
    failure.reset();
    succeeded = false;
}

void TaskHandle::cancel()
{
    if (! canceller)
        return;

    ++*generation;
    auto toCall = std::move (canceller);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly before
    // toCall can re-enter this handle.
    canceller = nullptr;
    toCall();
}

void TaskHandle::stop()
{
    if (canceller)
        canceller();
}

void TaskHandle::markSucceeded()
{
    canceller = nullptr;
    succeeded = true;
}

void TaskHandle::markFailed (Failure failureToKeep)
{
    canceller = nullptr;
    failure = std::move (failureToKeep);
}
