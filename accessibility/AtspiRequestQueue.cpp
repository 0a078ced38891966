/*
 * Collects requests under one mutex until they are all taken at once; the result of add tells the
 * caller whether the taker has to be woken.
 */
#include "accessibility/AtspiRequestQueue.h"

#include <algorithm>
#include <iterator>

AtspiRequestQueue::Added AtspiRequestQueue::add (AtspiRequest request)
{
    using Kind = AtspiRequest::Kind;
    const auto replaces = request.kind == Kind::grabFocus || request.kind == Kind::setValue || request.kind == Kind::setSelection;

    std::lock_guard<std::mutex> lock (mutex);

    if (replaces)
    {
        const auto same = std::find_if (waiting.begin(), waiting.end(),
                                        [&] (const AtspiRequest& r) { return r.kind == request.kind && r.node == request.node; });

        // The newer request takes the older one's place in line, ahead of anything that arrived
        // between them. The size does not grow, so this works even when the queue is full.
        if (same != waiting.end())
        {
            *same = std::move (request);
            return Added::queued;
        }
    }

    if (waiting.size() >= maxWaiting)
        return Added::refused;

    waiting.push_back (std::move (request));
    // Later adds can rely on the first one's wake-up, because takeAll empties the whole queue.
    return waiting.size() == 1 ? Added::first : Added::queued;
}

std::vector<AtspiRequest> AtspiRequestQueue::takeAll()
{
    std::lock_guard<std::mutex> lock (mutex);
    std::vector<AtspiRequest> taken (std::make_move_iterator (waiting.begin()), std::make_move_iterator (waiting.end()));
    waiting.clear();
    return taken;
}
