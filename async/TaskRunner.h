#pragma once

#include "async/AsyncControlBlock.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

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
    // then the result or the exception, are delivered on the message thread in
    // the order the task produced them. The outcome of a cancelled task is
    // still posted: the owner's generation check drops it.
    template <typename T>
    std::function<void()> call (std::function<T (const AsyncControlBlock&, ProgressFunction)> task,
                                std::function<void (T)> onResult,
                                ProgressFunction onProgress,
                                std::function<void (std::exception_ptr)> onError);

    // How many of this runner's tasks are still running.
    int count() const;

    // Waits until none of this runner's tasks runs or timeoutMs has passed;
    // returns whether none runs.
    bool waitUntilNoneRuns (int timeoutMs) const;

private:
    // Shared with the workers, which may outlive the runner when a wait gives up.
    struct Counter
    {
        std::atomic<int> count { 0 };
    };

    std::shared_ptr<Counter> running;
};

template <typename T>
std::function<void()> TaskRunner::call (std::function<T (const AsyncControlBlock&, ProgressFunction)> task,
                                        std::function<void (T)> onResult,
                                        ProgressFunction onProgress,
                                        std::function<void (std::exception_ptr)> onError)
{
    auto control = std::make_shared<AsyncControlBlock>();
    const auto reportFailure = onError;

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

        std::exception_ptr failure;
        std::shared_ptr<T> result;

        try
        {
            result = std::make_shared<T> (task (*control, forwardProgress));
        }
        catch (...)
        {
            failure = std::current_exception();
        }

        if (failure != nullptr)
            juce::MessageManager::callAsync ([onError, failure] { onError (failure); });
        else
            juce::MessageManager::callAsync ([onResult, result] { onResult (std::move (*result)); });
    };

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
    catch (const std::system_error&)
    {
        --running->count;

        if (reportFailure)
            juce::MessageManager::callAsync ([reportFailure, failure = std::current_exception()] { reportFailure (failure); });
    }

    return [control] { control->requestCancel(); };
}
