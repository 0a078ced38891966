#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// Every failure the program raises itself. The class tells what kind of failure
// it is; the (English, never translated) message tells what exactly went wrong.
class DownloaderBaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What an HTTP answer's status said, kept for whoever decides on another attempt.
struct HttpStatusDetail
{
    std::int32_t status = 0;   // 0 when the failure was not an HTTP status
    // How long the server asked to be left alone (Retry-After), when it did.
    std::optional<std::chrono::milliseconds> retryAfter;
};

class NetworkError : public DownloaderBaseError
{
public:
    using DownloaderBaseError::DownloaderBaseError;

    NetworkError (const std::string& message, HttpStatusDetail detailToKeep)
        : DownloaderBaseError (message), detail (detailToKeep)
    {
    }

    const HttpStatusDetail& statusDetail() const noexcept { return detail; }

private:
    HttpStatusDetail detail;
};

// The HTTP exchange gave no usable answer (no response, or a status outside 200 and 500-599).
class ClientError : public NetworkError
{
public:
    using NetworkError::NetworkError;
};

// The server answered, but the answer is unusable.
class ServerError : public NetworkError
{
public:
    using NetworkError::NetworkError;
};

// The server answered with a status from 500 to 599.
class HttpError : public ServerError
{
public:
    using ServerError::ServerError;
};

class IOError : public DownloaderBaseError
{
public:
    using DownloaderBaseError::DownloaderBaseError;
};

class TaskCancelledError : public DownloaderBaseError
{
public:
    using DownloaderBaseError::DownloaderBaseError;
};

// Throws HttpError for 500-599 and ClientError for every other status, with
// "HTTP error code {status}"; the error keeps the status and retryAfter.
[[noreturn]] void throwHttpStatusError (std::int32_t statusCode,
                                        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);
