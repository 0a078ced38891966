#pragma once

#include "StandInOptions.h"

#include <httplib.h>

#include <string>

// The update service's two endpoints and a file host, on 127.0.0.1.
class StandInServer
{
public:
    explicit StandInServer (StandInOptions options);

    // Binds the port (a free one for port 0); returns false when it cannot.
    bool bind();
    int port() const { return boundPort; }

    // Serves until stop() is called from another thread.
    void run();
    void stop();

private:
    void answerVersion (const httplib::Request& request, httplib::Response& response) const;
    void answerLink (const httplib::Request& request, httplib::Response& response) const;
    void answerFile (const httplib::Request& request, httplib::Response& response) const;

    std::string filePath (const std::string& name) const;

    StandInOptions options;
    httplib::Server server;
    int boundPort = 0;
};

// Writes bytes deterministic pseudo-random bytes to path; false on failure.
bool writeSampleFile (const std::string& path, std::uint64_t bytes);
