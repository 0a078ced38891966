/*
 * Keeps one process-wide atomic count, which the wait polls against a steady-clock deadline, so
 * neither a lock nor a join is involved.
 */
#include "async/RunningTasks.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
std::atomic<int> running { 0 };
constexpr auto pollInterval = std::chrono::milliseconds (5);
} // namespace

namespace runningTasks
{
void taskStarted()
{
    ++running;
}

void taskEnded()
{
    --running;
}

int count()
{
    return running.load();
}

// The count is tested before the deadline, so a zero timeout still returns true when nothing runs.
bool waitUntilNoneRuns (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (running.load() > 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (pollInterval);
    }

    return true;
}
} // namespace runningTasks
