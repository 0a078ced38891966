#include "service/retry/RetryTable.h"

#include <array>

namespace
{
constexpr auto kindCount = (std::size_t) FailureKind::gaveWay + 1;

//                                      retried  network  piece
constexpr KindRule never               { false,   false,   false };
constexpr KindRule mendedByTime        { true,    false,   false };
constexpr KindRule mendedByTheNetwork  { true,    true,    true };

constexpr std::array<KindRule, kindCount> makeTable()
{
    std::array<KindRule, kindCount> table {};

    table[(std::size_t) FailureKind::notFound]          = mendedByTime;
    table[(std::size_t) FailureKind::serverBusy]        = { true, false, true };
    table[(std::size_t) FailureKind::cannotReach]       = mendedByTheNetwork;
    table[(std::size_t) FailureKind::offline]           = mendedByTheNetwork;
    table[(std::size_t) FailureKind::secureConnection]  = mendedByTime;
    table[(std::size_t) FailureKind::proxy]             = mendedByTheNetwork;
    table[(std::size_t) FailureKind::diskFull]          = never;
    table[(std::size_t) FailureKind::folderNotWritable] = never;
    table[(std::size_t) FailureKind::fileProblem]       = never;
    table[(std::size_t) FailureKind::anotherDownload]   = never;
    table[(std::size_t) FailureKind::cutShort]          = mendedByTheNetwork;
    // Only ever raised when asking again can only give the same file.
    table[(std::size_t) FailureKind::sizeMismatch]      = never;
    // Fetched whole once more: a file damaged on the way arrives whole the next time.
    table[(std::size_t) FailureKind::damagedFile]       = mendedByTime;
    // Only when a status said it (see nextStep); a body that cannot be read is read the same again.
    table[(std::size_t) FailureKind::unusableAnswer]    = mendedByTime;
    // A library missing now is missing on the next attempt too.
    table[(std::size_t) FailureKind::libraryMissing]    = never;
    table[(std::size_t) FailureKind::cancelled]         = never;
    table[(std::size_t) FailureKind::other]             = never;
    table[(std::size_t) FailureKind::gaveWay]           = never;
    return table;
}

constexpr auto table = makeTable();

bool retried (const FailureFacts& facts)
{
    if (facts.conclusive || ! ruleFor (facts.kind).retried)
        return false;

    // A server error (5xx) is asked again only when the server said when:
    // one that did not may be broken for good, and asking adds to its load.
    if (facts.status >= 500)
        return facts.status == 503 && facts.retryAfter.has_value();

    // An answer this program cannot use is worth another try only when its
    // status said so (a 3xx without a place to go, a 204); a body that cannot
    // be read gives the same again.
    if (facts.kind == FailureKind::unusableAnswer)
        return facts.status > 0;

    return true;
}
} // namespace

const KindRule& ruleFor (FailureKind kind)
{
    return table[(std::size_t) kind];
}

NextStep nextStep (const FailureFacts& facts, const RetryContext& context)
{
    if (facts.kind == FailureKind::gaveWay)
        return NextStep::giveWay;

    if (context.linkCanBeRenewed && refusesTheLink (facts.status))
        return NextStep::withFreshLink;

    if (! retried (facts))
        return NextStep::never;

    if (facts.status == 0 && ruleFor (facts.kind).curedByTheNetwork && (! context.networkAvailable || context.justWoke))
        return NextStep::whenNetworkIsBack;

    return facts.retryAfter.has_value() ? NextStep::afterServersWait : NextStep::afterBackoff;
}

bool keepsThePiece (const FailureFacts& facts)
{
    return ! facts.conclusive && ruleFor (facts.kind).keepsThePiece;
}

bool refusesTheLink (std::int32_t status)
{
    return status == 401 || status == 403 || status == 410;
}
