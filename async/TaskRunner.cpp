/*
 * Launches work on detached threads and tracks it in a counter that those threads co-own. While
 * held, start queues the work instead, and release feeds the queue back through start.
 */
#include "async/TaskRunner.h"

#include <chrono>

namespace
{
constexpr auto pollInterval = std::chrono::milliseconds (5);
} // namespace

TaskRunner::TaskRunner() : running (std::make_shared<Counter>())
{
}

int TaskRunner::count() const
{
    return running->count.load();
}

bool TaskRunner::waitUntilNoneRuns (int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (running->count.load() > 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (pollInterval);
    }

    return true;
}

void TaskRunner::start (std::function<void()> work, std::function<void (Failure)> reportFailure)
{
    if (held)
    {
        kept.emplace_back (std::move (work), std::move (reportFailure));
        return;
    }

    // Counted before the thread exists, so a wait begun right after start cannot see zero while
    // the work is still to run. The catch below takes it back when no thread could be made.
    ++running->count;

    try
    {
        std::thread ([counter = running] (std::function<void()> ownedWork)
        {
            ownedWork();
            // The task's captures go before the count does: once no task is
            // counted, nothing of any task is left to run or to destroy, and
            // the process may end.
            ownedWork = nullptr;
            --counter->count;
        }, std::move (work)).detach();
    }
    catch (const std::system_error& e)
    {
        --running->count;

        if (reportFailure)
            juce::MessageManager::callAsync ([reportFailure, failure = failureOf (e)] { reportFailure (failure); });
    }
}

void TaskRunner::hold()
{
    held = true;
}

void TaskRunner::release()
{
    held = false;
    // The hold ends and the queue is emptied first; otherwise start would keep these tasks again,
    // growing the queue instead of running them.
    auto waiting = std::exchange (kept, {});

    for (auto& [work, reportFailure] : waiting)
        start (std::move (work), std::move (reportFailure));
}
