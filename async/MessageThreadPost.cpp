/*
 * Queues a callable through JUCE, looking for the MessageManager without creating one on the
 * calling thread.
 */
#include "async/MessageThreadPost.h"

#include <juce_events/juce_events.h>

#include <utility>

bool postToMessageThread (std::function<void()> work)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    return juce::MessageManager::callAsync (std::move (work));
}
