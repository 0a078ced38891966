#pragma once

#include "StandInOptions.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The update service's two endpoints and a file host, on 127.0.0.1, over HTTP
// or HTTPS. Files carry an ETag and answer ranges (with If-Range), so that a
// client can resume; one answer can be made to break off or stall on purpose.
class StandInServer
{
public:
    explicit StandInServer (StandInOptions options);

    // Binds the port (a free one for port 0); returns false when it cannot.
    bool bind();
    int port() const { return boundPort; }
    // "http" or "https".
    const char* scheme() const;

    // Serves until stop() is called from another thread.
    void run();
    void stop();

private:
    void answerVersion (const httplib::Request& request, httplib::Response& response) const;
    void answerLink (const httplib::Request& request, httplib::Response& response) const;
    void answerFile (const httplib::Request& request, httplib::Response& response) const;

    std::string filePath (const std::string& name) const;
    // The Repr-Digest field's value for a file as tag names it, or empty for none.
    std::string reprDigest (int fd, const std::string& tag) const;

    StandInOptions options;
    std::unique_ptr<httplib::Server> server;
    int boundPort = 0;
    // Set once the one answer that breaks off or stalls has been given.
    std::shared_ptr<std::atomic<bool>> faultUsed = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>> (false);

    // Each version of a file is hashed once, at its first answer.
    struct DigestCache
    {
        std::mutex lock;
        std::map<std::string, std::string> byTag;
    };

    std::shared_ptr<DigestCache> digests = std::make_shared<DigestCache>();
};

// Writes bytes deterministic pseudo-random bytes to path; false on failure.
bool writeSampleFile (const std::string& path, std::uint64_t bytes);
