/*
 * Creates the cache on first use; call_once makes simultaneous callers share it.
 */
#include "service/transport/SharedConnections.h"

const ConnectionCache& SharedConnections::cache() const
{
    std::call_once (made, [this] { madeCache = std::make_unique<ConnectionCache>(); });
    return *madeCache;
}
