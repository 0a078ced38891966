#pragma once

// What kind of failure an error is, as the user is told it: one sentence each.
// Decided where the failure is raised, never read back out of a message.
enum class FailureKind
{
    notFound,           // the server has no installer there (404, 410)
    serverBusy,         // the server refused or is overloaded (5xx, 429, other 4xx)
    cannotReach,        // no answer: refused, unreachable, name look-up, time-out, trickle
    offline,            // as cannotReach, while the computer has no network at all
    secureConnection,   // certificate or TLS
    proxy,              // the proxy, or the settings that choose it
    diskFull,           // not enough free space in the folder
    folderNotWritable,  // the folder cannot be created or written
    fileProblem,        // any other failure of the folder or the file
    anotherDownload,    // another copy of the program is downloading the same installer there
    cutShort,           // the download ended before it was complete
    sizeMismatch,       // the server's file is not the size that was announced
    damagedFile,        // the file did not match the digest its server vouched for
    unusableAnswer,     // the server answered with something this program cannot use
    libraryMissing,     // a library the program opens when it needs it is not installed
    cancelled,
    other,
    // No failure: an attempt stepped aside before sleep or after a change of
    // the network, and the next one goes on. Never reaches the user.
    gaveWay
};
