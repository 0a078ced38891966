#pragma once

#include "errors/Errors.h"

// What happens after an attempt (of a download or an update-info request)
// ended without its answer. The one table below decides it from the
// failure's kind and facts; the download job, the update-info requests and
// the pages' offline sentence all read it, so they cannot disagree.
enum class NextStep
{
    never,              // asking again can only give the same: the failure ends it
    afterBackoff,       // again after a pause that grows with each retry; uses a retry
    afterServersWait,   // again after the wait the server asked for (Retry-After); uses a retry
    withFreshLink,      // the server refused the link: once, with a fresh one from the update service
    whenNetworkIsBack,  // nothing reached while the network is away or just back: again once it is there; free
    giveWay             // nothing failed: the attempt stepped aside (sleep, a new network); again at once; free
};

// The circumstances an attempt ended in, as its owner knows them.
struct RetryContext
{
    // As the network watch last told it.
    bool networkAvailable = true;
    // The computer woke a moment ago: its network may not be back although the monitor says so.
    bool justWoke = false;
    // The owner can ask the update service for a fresh link (it does so once).
    bool linkCanBeRenewed = false;
};

// What a kind of failure means beyond the attempt at hand.
struct KindRule
{
    // Another attempt may mend it (see nextStep for the statuses that decide
    // it for busy servers and unusable answers).
    bool retried = false;
    // The network's return may mend it: while there is none it is explained
    // as offline, and when it is back a request or download that failed so
    // is asked again by itself.
    bool curedByTheNetwork = false;
    // The piece of a download that failed so is kept for a later attempt
    // (Try Again, the next run) to ask for the rest.
    bool keepsThePiece = false;
};

const KindRule& ruleFor (FailureKind kind);

NextStep nextStep (const FailureFacts& facts, const RetryContext& context = {});

// Whether a download that failed so keeps its piece for a later attempt.
bool keepsThePiece (const FailureFacts& facts);

// What a server answers for a link it no longer honours: a signed link past
// its time (401, 403) or one taken down (410). It says nothing of the file.
bool refusesTheLink (std::int32_t status);
