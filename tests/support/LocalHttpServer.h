#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace testing_support
{
// A real HTTP server on 127.0.0.1 with a free port, running on its own thread
// for the life of the object. Register handlers on `server` before start().
class LocalHttpServer
{
public:
    LocalHttpServer() = default;
    ~LocalHttpServer() { stop(); }

    LocalHttpServer (const LocalHttpServer&) = delete;
    LocalHttpServer& operator= (const LocalHttpServer&) = delete;

    // Where it listens; its url() is on 127.0.0.1 either way.
    void start (const std::string& bindAddress = "127.0.0.1")
    {
        port = server.bind_to_any_port (bindAddress);
        thread = std::thread ([this] { server.listen_after_bind(); });

        while (! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void stop()
    {
        if (thread.joinable())
        {
            server.stop();
            thread.join();
        }
    }

    std::string url (const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string (port) + path;
    }

    httplib::Server server;
    int port = 0;

private:
    std::thread thread;
};
} // namespace testing_support
