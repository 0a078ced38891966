#pragma once

#include "async/AsyncControlBlock.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/transport/HttpTransfer.h"

#include <cstdint>
#include <memory>
#include <string>

class ConnectionCache;

// The update service's answer, condensed. Immutable once made.
struct KestruneCharacterUpdateInfo
{
    std::string downloadLink;
    std::string latestVersionString;
    std::int32_t latestVersionNumber = 0;
    std::int64_t totalSize = 0;
};

using UpdateInfoPtr = std::shared_ptr<const KestruneCharacterUpdateInfo>;

// The limits of a request for a small reply: the usual ones, and the whole
// exchange within 30 s, so that a server trickling a reply cannot keep the
// Welcome page waiting; a full reply is a few hundred bytes.
TransferLimits replyTransferLimits();

// GET of address, sent as written (see HttpTransfer for the transport's rules);
// returns the body as valid UTF-8 of at most 65,536 bytes, or throws. With a
// cache, over a connection kept there when one to the same server is.
std::string httpGetText (const AsyncControlBlock& control, const std::string& address,
                         const TransferLimits& limits = replyTransferLimits(),
                         const ConnectionCache* connections = nullptr);

// The update-info task: asks the version and the link endpoints, one after
// the other over one connection when both are on one server, each up to
// retries times more after a failure another attempt may mend (as a download).
// With a cache, the connections stay there for what comes next.
UpdateInfoPtr fetchUpdateInfo (const ServiceEndpoints& endpoints, const AsyncControlBlock& control,
                               const ConnectionCache* connections = nullptr, int retries = 3);
