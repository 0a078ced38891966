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
