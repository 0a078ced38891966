#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace testing_support
{
// Runs the message loop until predicate holds or timeoutMs has passed.
// Returns whether the predicate held.
inline bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Runs the message loop for a while, dispatching whatever is queued.
inline void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace testing_support
