#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Every failure the program raises itself. The class tells what kind of failure
// it is; the (English, never translated) message tells what exactly went wrong.
class DownloaderBaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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
// "HTTP error code {status}".
[[noreturn]] void throwHttpStatusError (std::int32_t statusCode);
