/*
 * Turns a failure into what the user is told about it. failureCauseOf reduces the failure's facts
 * to a kind with its folder, wait and package, and swaps the kind for offline when the network is
 * away and could cure it. failureSentenceKey then picks the sentence for that cause, with its
 * placeholders still to be filled in.
 */
#include "model/FailureCause.h"

#include "service/retry/RetryTable.h"

namespace
{
// The server's word on when to ask again, in whole seconds rounded up. A
// Retry-After of nothing ("0", a date gone by) is no wait to tell the user.
std::optional<std::chrono::seconds> waitAskedBy (const FailureFacts& facts)
{
    if (facts.kind != FailureKind::serverBusy || ! facts.retryAfter.has_value() || facts.retryAfter->count() <= 0)
        return std::nullopt;

    // A wait of 1.2 s is told as 2 s; rounding down would send the user back before the server's
    // time is up.
    return std::chrono::ceil<std::chrono::seconds> (*facts.retryAfter);
}
} // namespace

bool needsTheNetwork (FailureKind kind)
{
    // The session restarts failed work by this same flag, so changing it for a kind in the table
    // changes both the wording and the automatic retries.
    return ruleFor (kind).curedByTheNetwork;
}

FailureCause failureCauseOf (const Failure& failure, bool networkAvailable)
{
    const auto& facts = failure.facts;
    // The wait is worked out from the original kind, before that may become offline below.
    FailureCause cause { facts.kind, facts.folder, waitAskedBy (facts), facts.package };

    if (! networkAvailable && needsTheNetwork (cause.kind))
        cause.kind = FailureKind::offline;

    return cause;
}

const char* failureSentenceKey (const FailureCause& cause)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (cause.kind)
    {
        case FailureKind::notFound:
            return "The download server does not have the installer right now. Please try again later.";
        case FailureKind::serverBusy:
            // The sentence with {Count} is chosen only when there is a number to put into it.
            return cause.wait.has_value() ? "The download server is busy. Please try again in {Count} s."
                                          : "The download server is busy or refused the request. Please try again later.";
        case FailureKind::cannotReach:
            return "Please check your Internet connection and try again.";
        case FailureKind::offline:
            return "This computer is offline. The program will try again by itself as soon as the network is back.";
        case FailureKind::secureConnection:
            return "A secure connection to the download server could not be made. Please check your computer's date and time, or ask your network administrator.";
        case FailureKind::proxy:
            return "The proxy server could not be used. Please check the proxy settings, or ask your network administrator.";
        case FailureKind::diskFull:
            // An empty folder would leave a gap where {Path} stands, so it gets a sentence without
            // the placeholder.
            return cause.folder.empty() ? "There is not enough free space for the installer. Please free some space or choose another folder."
                                        : "There is not enough free space in {Path}. Please free some space or choose another folder.";
        case FailureKind::folderNotWritable:
            return cause.folder.empty() ? "The installer cannot be saved in this folder. Please choose another folder."
                                        : "The installer cannot be saved in {Path}. Please choose another folder.";
        case FailureKind::fileProblem:
            return "Please check the path and permissions.";
        case FailureKind::anotherDownload:
            return "Another download of this installer into this folder is still running. Please wait for it to end, or choose another folder.";
        case FailureKind::libraryMissing:
            return "A library this program needs is not installed. Please install the package {Package} and try again.";
        case FailureKind::cutShort:
            return "The download ended before the installer was complete. Please try again.";
        case FailureKind::sizeMismatch:
            return "The download server sent a file of another size than announced. Please try again later.";
        case FailureKind::damagedFile:
            return "The installer arrived damaged. Please try again later.";
        case FailureKind::unusableAnswer:
            return "The download server sent an answer this program cannot use. Please try again later.";
        case FailureKind::cancelled:
            return "The download was cancelled.";
        // These kinds have no advice of their own and fall through to the general sentence after
        // the switch.
        case FailureKind::other:
        case FailureKind::gaveWay:
            break;
    }

    return "Please report this incident to customer support.";
}
