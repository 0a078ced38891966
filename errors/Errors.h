#pragma once

#include "errors/FailureKind.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

// What a failure concerns, decided where it is raised, beside its message.
struct FailureFacts
{
    FailureFacts (FailureKind kindToKeep = FailureKind::other) : kind (kindToKeep) {}

    FailureKind kind;
    // The folder concerned, for failures of the folder or the file; else empty.
    std::string folder;
    // A library that could not be opened: the package that holds it.
    std::string package;
    // The HTTP status the failure came from; 0 when it was not an HTTP status.
    std::int32_t status = 0;
    // How long the server asked to be left alone (Retry-After), when it did.
    std::optional<std::chrono::milliseconds> retryAfter;
    // Asking again can only give the same: a second whole transfer that
    // disagreed as the first did, or more bytes than were announced.
    bool conclusive = false;
};

// Every failure the program raises itself. The class tells which side failed
// (the request, the server, the file system, a cancel), the facts what it
// concerns (what happens next is decided from them alone, never from the
// class), and the (English, never translated) message what exactly went
// wrong. Each class's message-only constructor gives the kind its failures
// usually are.
class DownloaderBaseError : public std::runtime_error
{
public:
    DownloaderBaseError (const std::string& message, FailureFacts factsToKeep)
        : std::runtime_error (message), failureFacts (std::move (factsToKeep))
    {
    }

    const FailureFacts& facts() const noexcept { return failureFacts; }
    FailureKind kind() const noexcept { return failureFacts.kind; }

private:
    FailureFacts failureFacts;
};

class NetworkError : public DownloaderBaseError
{
public:
    using DownloaderBaseError::DownloaderBaseError;
};

// The HTTP exchange gave no usable answer (no response, or a status outside 200 and 500-599).
class ClientError : public NetworkError
{
public:
    explicit ClientError (const std::string& message, FailureFacts facts = { FailureKind::cannotReach })
        : NetworkError (message, std::move (facts))
    {
    }
};

// The server answered, but the answer is unusable.
class ServerError : public NetworkError
{
public:
    explicit ServerError (const std::string& message, FailureFacts facts = { FailureKind::unusableAnswer })
        : NetworkError (message, std::move (facts))
    {
    }
};

// The server answered with a status from 500 to 599.
class HttpError : public ServerError
{
public:
    explicit HttpError (const std::string& message, FailureFacts facts = { FailureKind::serverBusy })
        : ServerError (message, std::move (facts))
    {
    }
};

class IOError : public DownloaderBaseError
{
public:
    explicit IOError (const std::string& message, FailureFacts facts = { FailureKind::fileProblem })
        : DownloaderBaseError (message, std::move (facts))
    {
    }
};

class TaskCancelledError : public DownloaderBaseError
{
public:
    explicit TaskCancelledError (const std::string& message)
        : DownloaderBaseError (message, { FailureKind::cancelled })
    {
    }
};

// The kind of failure an HTTP status stands for: 404 and 410 not found, 407
// the proxy, any other from 400 up a busy or refusing server, 0 and below no
// answer, anything else an answer this program cannot use.
FailureKind failureKindOfStatus (std::int32_t statusCode);

// Throws HttpError for 500-599 and ClientError for every other status, with
// "HTTP error code {status}"; the error keeps the status, its kind and retryAfter.
[[noreturn]] void throwHttpStatusError (std::int32_t statusCode,
                                        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

// The same error, kept to be thrown later (after an error answer's body is read).
std::exception_ptr httpStatusError (std::int32_t statusCode, std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

// An IOError of kind for a failure of the file or the folder at folder.
IOError fileError (FailureKind kind, const std::string& folder, const std::string& message);

// The kind of failure a system error number (errno) of a file operation stands
// for: a full disk or quota, a folder that may not be written, or else a file problem.
FailureKind failureKindOfSystemError (int error);
