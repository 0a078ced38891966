#pragma once

#include "async/AsyncControlBlock.h"
#include "async/RunningTasks.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

// A report channel of a task besides its progress: wraps a handler that runs
// on the message thread into a function the task calls on its worker. Each
// call posts one message with a copy of the value, in the order of the calls
// and in line with the task's progress and outcome.
template <typename Value>
std::function<void (const Value&)> deliverOnMessageThread (std::function<void (const Value&)> handler)
{
    return [handler = std::move (handler)] (const Value& value)
    {
        juce::MessageManager::callAsync ([handler, value] { handler (value); });
    };
}

// Runs task on a new thread of its own and returns its canceller. Progress,
// then the result or the exception, are delivered on the message thread in the
// order the task produced them. The outcome of a cancelled task is still posted:
// the owner's generation check drops it.
template <typename T>
std::function<void()> asyncCallDyn (std::function<T (const AsyncControlBlock&, ProgressFunction)> task,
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

    runningTasks::taskStarted();

    try
    {
        std::thread ([] (std::function<void()> ownedWork)
        {
            ownedWork();
            // The task's captures go before the count does: once no task is
            // counted, nothing of any task is left to run or to destroy, and
            // the process may end.
            ownedWork = nullptr;
            runningTasks::taskEnded();
        }, std::move (work)).detach();
    }
    catch (const std::system_error&)
    {
        runningTasks::taskEnded();

        if (reportFailure)
            juce::MessageManager::callAsync ([reportFailure, failure = std::current_exception()] { reportFailure (failure); });
    }

    return [control] { control->requestCancel(); };
}
