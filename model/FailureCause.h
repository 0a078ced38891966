#pragma once

#include "errors/Failure.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

// What a failed request or download is explained as: its kind and what it concerns.
struct FailureCause
{
    FailureCause (FailureKind kindToUse = FailureKind::other,
                  std::string folderConcerned = {},
                  std::optional<std::chrono::seconds> waitAsked = {},
                  std::string packageToInstall = {})
        : kind (kindToUse), folder (std::move (folderConcerned)), wait (waitAsked), package (std::move (packageToInstall))
    {
    }

    FailureKind kind;
    // The folder concerned, for diskFull, folderNotWritable and fileProblem
    // when the error names it; otherwise empty.
    std::string folder;
    // How long the server asked to be left alone, for serverBusy when it said.
    std::optional<std::chrono::seconds> wait;
    // The package to install, for libraryMissing.
    std::string package;

    bool operator== (const FailureCause& other) const
    {
        return kind == other.kind && folder == other.folder && wait == other.wait && package == other.package;
    }
};

// Whether the cause is one the network's return can cure (the retry table
// says): these are explained as offline while there is no network, and asked
// again by themselves when it comes back.
bool needsTheNetwork (FailureKind kind);

// The kind and facts of the failure; its message is never read. A request
// that could not reach the server while networkAvailable is false is
// explained as offline. The model decides on asking again with it, the pages
// on their sentence.
FailureCause failureCauseOf (const Failure& failure, bool networkAvailable = true);

// The cause's sentence as a translation key, in English; "{Path}" stands for
// the folder, "{Count}" for the wait in seconds, "{Package}" for the package.
const char* failureSentenceKey (const FailureCause& cause);
