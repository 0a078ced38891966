#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace service_testing
{
// A loopback server that writes what a test tells it, byte by byte when
// needed: for answers no HTTP library would send (heads that trickle, lengths
// that lie). Each connection is answered on its own thread by script, which
// gets the socket after the request head has been read; the connection closes
// when script returns.
class RawHttpServer
{
public:
    using Script = std::function<void (RawHttpServer&, int socket, const std::string& requestHead)>;

    explicit RawHttpServer (Script scriptToRun) : script (std::move (scriptToRun))
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 16);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        acceptor = std::thread ([this] { acceptAll(); });
    }

    ~RawHttpServer()
    {
        stopping = true;
        ::shutdown (listener, SHUT_RDWR);
        acceptor.join();

        for (auto& connection : connections)
            connection.join();

        ::close (listener);
    }

    RawHttpServer (const RawHttpServer&) = delete;
    RawHttpServer& operator= (const RawHttpServer&) = delete;

    std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (port) + path; }

    // Writes text a byte at a time with pause between bytes; false once
    // the server stops or the client has gone.
    bool trickle (int socket, const std::string& text, std::chrono::milliseconds pause)
    {
        for (const auto c : text)
        {
            if (! send (socket, std::string (1, c)))
                return false;

            if (! sleepFor (pause))
                return false;
        }

        return true;
    }

    bool send (int socket, const std::string& text)
    {
        return ! stopping && ::send (socket, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size();
    }

    // Sleeps unless the server stops first; false when it does.
    bool sleepFor (std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;

        while (! stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return ! stopping;
    }

    int connectionCount() const { return accepted; }

    int port = 0;

private:
    Script script;
    int listener = -1;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::thread acceptor;
    std::vector<std::thread> connections;

    void acceptAll()
    {
        for (;;)
        {
            const auto socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

            if (socket < 0)
                return;

            ++accepted;
            connections.emplace_back ([this, socket]
            {
                script (*this, socket, readHead (socket));
                ::shutdown (socket, SHUT_RDWR);
                ::close (socket);
            });
        }
    }

    std::string readHead (int socket)
    {
        std::string head;
        char c = 0;

        while (head.find ("\r\n\r\n") == std::string::npos && ! stopping)
        {
            pollfd waiting { socket, POLLIN, 0 };

            if (::poll (&waiting, 1, 50) <= 0)
                continue;

            if (::recv (socket, &c, 1, 0) != 1)
                break;

            head += c;
        }

        return head;
    }
};
} // namespace service_testing
