#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>

// What a failed request or download is explained as: one sentence each.
enum class FailureKind
{
    notFound,          // the server has no installer there (404, 410)
    serverBusy,        // the server refused or is overloaded (5xx, 429, other 4xx)
    cannotReach,       // no answer: refused, unreachable, name look-up, time-out, trickle
    offline,           // as cannotReach, while the computer has no network at all
    secureConnection,  // certificate or TLS
    proxy,             // the proxy, or the settings that choose it
    diskFull,          // not enough free space in the folder
    folderNotWritable, // the folder cannot be created or written
    fileProblem,       // any other failure of the folder or the file
    cutShort,          // the download ended early or did not match its announced size
    unusableAnswer,    // the server answered with something this program cannot use
    damagedFile,       // the file twice did not match the digest its server vouched for
    cancelled,
    other
};

struct FailureCause
{
    FailureKind kind = FailureKind::other;
    // The folder concerned, for diskFull, folderNotWritable and fileProblem
    // when the error names it; otherwise empty.
    std::string folder;
    // How long the server asked to be left alone, for serverBusy when it said.
    std::optional<std::chrono::seconds> wait;

    bool operator== (const FailureCause& other) const
    {
        return kind == other.kind && folder == other.folder && wait == other.wait;
    }
};

// Whether the cause is one the network's return can cure: these are
// explained as offline while there is no network, and asked again by
// themselves when it comes back.
bool needsTheNetwork (FailureKind kind);

// Reads the error's class and its (never translated) message. A request that
// could not reach the server while networkAvailable is false is explained as
// offline. The model decides on retries with it, the pages on their sentence.
FailureCause failureCauseOf (const std::exception_ptr& error, bool networkAvailable = true);

// The cause's sentence as a translation key, in English; "{Path}" stands for
// the folder, "{Count}" for the wait in seconds.
const char* failureSentenceKey (const FailureCause& cause);
