#pragma once

#include "accessibility/AtspiRequest.h"

#include <deque>
#include <mutex>
#include <vector>

// The requests waiting for the message thread, bounded so that no client can
// heap work on it: a later focus, value or selection request for a node
// replaces the one waiting; presses and edits queue in order up to a limit,
// beyond which they are refused. Any thread.
class AtspiRequestQueue
{
public:
    static constexpr std::size_t maxWaiting = 64;

    enum class Added { first, queued, refused };

    // first: the queue was empty, so whoever takes the requests must be told.
    Added add (AtspiRequest request);

    // Everything waiting, in order of arrival.
    std::vector<AtspiRequest> takeAll();

private:
    std::mutex mutex;
    std::deque<AtspiRequest> waiting;
};
