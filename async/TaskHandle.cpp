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
    error = nullptr;
    done = false;
}

void TaskHandle::cancel()
{
    if (! canceller)
        return;

    ++*generation;
    auto toCall = std::move (canceller);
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
    done = true;
}

void TaskHandle::markFailed (std::exception_ptr failure)
{
    canceller = nullptr;
    error = std::move (failure);
}
