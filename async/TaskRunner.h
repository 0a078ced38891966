#pragma once

#include "async/AsyncControlBlock.h"
#include "errors/Failure.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Starts tasks on worker threads and counts those still running. Workers are
// never joined; at shut-down the application only gives cancelled tasks a
// moment to finish their clean-up (a cancelled download removes its partial
// file). The application owns one and hands it to whatever starts tasks.
class TaskRunner
{
public:
    TaskRunner();

    TaskRunner (const TaskRunner&) = delete;
    TaskRunner& operator= (const TaskRunner&) = delete;

    // Runs task on a new thread of its own and returns its canceller. Progress,
    // then the result or the failure, are delivered on the message thread in
    // the order the task produced them. An exception ends at the task's
    // boundary: onError gets it as a Failure value (a cancel as one of kind
    // cancelled). The outcome of a cancelled task is still posted: the
    // owner's generation check drops it.
    template <typename T>
    std::function<void()> call (std::function<T (const AsyncControlBlock&, ProgressFunction)> task,
                                std::function<void (T)> onResult,
                                ProgressFunction onProgress,
                                std::function<void (Failure)> onError);

    // How many of this runner's tasks are still running.
    int count() const;

    // Waits until none of this runner's tasks runs or timeoutMs has passed;
    // returns whether none runs.
    bool waitUntilNoneRuns (int timeoutMs) const;

    // While held, tasks are kept instead of started (and not counted); release
    // starts the kept ones in the order they came and ends the hold. A kept
    // task cancelled meanwhile still starts and meets its cancel at once. The
    // application holds its runner until its window has been drawn once, so
    // that no worker competes with the first frame. Message thread only.
    void hold();
    void release();
    bool isHeld() const { return held; }

private:
    // Starts work on a thread of its own, or keeps it while held.
    void start (std::function<void()> work, std::function<void (Failure)> reportFailure);

    // Shared with the workers, which may outlive the runner when a wait gives up.
    struct Counter
    {
        std::atomic<int> count { 0 };
    };

    std::shared_ptr<Counter> running;
    bool held = false;
    std::vector<std::pair<std::function<void()>, std::function<void (Failure)>>> kept;
};

template <typename T>
std::function<void()> TaskRunner::call (std::function<T (const AsyncControlBlock&, ProgressFunction)> task,
                                        std::function<void (T)> onResult,
                                        ProgressFunction onProgress,
                                        std::function<void (Failure)> onError)
{
    auto control = std::make_shared<AsyncControlBlock>();
    auto reportFailure = onError;

    std::function<void()> work = [task = std::move (task),
                                  onResult = std::move (onResult),
                                  onProgress = std::move (onProgress),
                                  onError = std::move (onError),
                                  control]
    {
        ProgressFunction forwardProgress;

        if (onProgress)
        {
            forwardProgress = [onProgress] (double done, double total, std::string message)
            {
                juce::MessageManager::callAsync ([onProgress, done, total, message = std::move (message)]
                                                 { onProgress (done, total, message); });
            };
        }
        else
        {
            forwardProgress = [] (double, double, std::string) {};
        }

        std::optional<Failure> failure;
        std::shared_ptr<T> result;

        try
        {
            result = std::make_shared<T> (task (*control, forwardProgress));
        }
        catch (const std::exception& e)
        {
            failure = failureOf (e);
        }
        catch (...)
        {
            failure = unknownFailure();
        }

        if (failure.has_value())
            juce::MessageManager::callAsync ([onError, failure = std::move (*failure)] { onError (failure); });
        else
            juce::MessageManager::callAsync ([onResult, result] { onResult (std::move (*result)); });
    };

    start (std::move (work), std::move (reportFailure));

    return [control] { control->requestCancel(); };
}
