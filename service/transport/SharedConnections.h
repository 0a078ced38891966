#pragma once

#include "service/transport/ConnectionCache.h"

#include <memory>
#include <mutex>

// One connection cache for the tasks of one session (the update info, the
// download, a fresh link), so that a request to a server an earlier one
// reached goes over its connection. The cache is made by the first task that
// asks for it, on that task's worker (making it opens libcurl), and goes with
// the last holder.
class SharedConnections
{
public:
    const ConnectionCache& cache() const;

private:
    mutable std::once_flag made;
    mutable std::unique_ptr<ConnectionCache> madeCache;
};

using SharedConnectionsPtr = std::shared_ptr<const SharedConnections>;
