#pragma once

#include "async/AsyncControlBlock.h"
#include "service/transport/CurlHandles.h"
#include "service/transport/TransferTypes.h"

#include <string>
#include <vector>

class ConnectionCache;
struct TransferCallbacks;

// One transfer's curl handles with every option set, its proxy chosen and
// its names looked up. Not movable: curl holds the address of errorText.
struct PreparedTransfer
{
    PreparedTransfer() = default;
    PreparedTransfer (const PreparedTransfer&) = delete;
    PreparedTransfer& operator= (const PreparedTransfer&) = delete;

    // Declared before the handles, so that they outlive curl's clean-up.
    char errorText[CURL_ERROR_SIZE] = {};
    HeaderList requestHeaders;
    HeaderList resolveList;
    EasyHandle easy;
    MultiHandle multi;
    // The connection goes through a proxy (the desktop's or the environment's).
    bool throughProxy = false;
};

// Sets up the transfer of address on the calling (worker) thread: the
// program's transport rules (see HttpTransfer), the desktop's proxy, and
// both families of each name asked at once (onIdle is called while they
// are). Throws ClientError when it cannot be set up or a name is not found,
// and what onIdle throws.
void prepareTransfer (PreparedTransfer& prepared,
                      const AsyncControlBlock& control,
                      const std::string& address,
                      const std::vector<std::string>& requestHeaders,
                      const TransferLimits& limits,
                      const ConnectionCache* connections,
                      TransferCallbacks& callbacks,
                      const TransferIdleHandler& onIdle);
