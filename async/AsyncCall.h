#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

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
