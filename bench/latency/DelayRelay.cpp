/*
 * Carries bytes between loopback clients and a target port through timed queues. The constructor
 * binds the listener and starts acceptLoop, which opens a server connection for each client it
 * accepts and starts two relay threads, one per direction. Within relay, reading and writing run
 * on separate threads, so waiting for one piece to fall due does not hold up reading the next. The
 * destructor ends the acceptor first, then the relays, and closes the descriptors last.
 */
#include "DelayRelay.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

void sendNow (int fd)
{
    // Without this, Nagle's algorithm could hold small writes back for an acknowledgement and add
    // to the set delay.
    const int on = 1;
    ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
}

// Bytes read from one side, due at the other at a set time; empty for the end.
struct Piece
{
    Clock::time_point due;
    std::vector<char> bytes;
};
} // namespace

DelayRelay::DelayRelay (int targetPortToUse, std::chrono::milliseconds oneWayDelay)
    : targetPort (targetPortToUse), delay (oneWayDelay)
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port; getsockname then writes the choice back into
    // address.
    auto address = loopback (0);
    socklen_t length = sizeof (address);

    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("the relay cannot listen");

    listeningPort = ntohs (address.sin_port);
    acceptor = std::thread ([this] { acceptLoop(); });
}

DelayRelay::~DelayRelay()
{
    stopping = true;
    ::shutdown (listener, SHUT_RDWR);
    // Once the acceptor has ended, nothing adds to sockets or threads any more.
    acceptor.join();

    {
        const std::lock_guard<std::mutex> guard (lock);

        // Shutting down wakes relays blocked in recv, so the joins below can finish.
        for (const auto fd : sockets)
            ::shutdown (fd, SHUT_RDWR);
    }

    for (auto& thread : threads)
        thread.join();

    for (const auto fd : sockets)
        ::close (fd);

    ::close (listener);
}

void DelayRelay::acceptLoop()
{
    for (;;)
    {
        const auto client = ::accept (listener, nullptr, nullptr);

        if (client < 0 || stopping)
        {
            if (client >= 0)
                ::close (client);

            return;
        }

        // Counted before the server is reached, so a client dropped below counts too.
        ++accepted;
        const auto server = ::socket (AF_INET, SOCK_STREAM, 0);
        const auto address = loopback (targetPort);

        if (server < 0 || ::connect (server, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (client);

            if (server >= 0)
                ::close (server);

            continue;
        }

        sendNow (client);
        sendNow (server);
        const std::lock_guard<std::mutex> guard (lock);
        sockets.push_back (client);
        sockets.push_back (server);
        // The kernel has already completed the TCP handshake, at once: the
        // client's first bytes reach the server a round trip later than the
        // rest, when they would after a handshake over the delayed link.
        threads.emplace_back ([this, client, server] { relay (client, server, 2 * delay); });
        threads.emplace_back ([this, client, server] { relay (server, client, {}); });
    }
}

// One direction: this thread reads, a helper writes each piece once it is due.
void DelayRelay::relay (int from, int to, std::chrono::milliseconds firstExtra)
{
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<Piece> pieces;

    std::thread writer ([&]
    {
        for (;;)
        {
            std::unique_lock<std::mutex> guard (queueLock);
            queued.wait (guard, [&] { return ! pieces.empty(); });
            auto piece = std::move (pieces.front());
            pieces.pop_front();
            // Released before the sleep so the reader can go on queueing.
            guard.unlock();

            std::this_thread::sleep_until (piece.due);

            if (piece.bytes.empty())
            {
                ::shutdown (to, SHUT_WR);
                return;
            }

            for (std::size_t sent = 0; sent < piece.bytes.size();)
            {
                const auto written = ::send (to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);

                if (written <= 0)
                    break;

                sent += (std::size_t) written;
            }
        }
    });

    std::vector<char> buffer (65536);

    for (;;)
    {
        const auto got = ::recv (from, buffer.data(), buffer.size(), 0);
        // With a delay of 50 ms and firstExtra of 100 ms, a first piece read at 0 is due at 150.
        // One read at 10 is due at 60, but the queue keeps order, so it leaves right after the
        // first.
        Piece piece { Clock::now() + delay + firstExtra, {} };
        firstExtra = {};

        // End of stream and a failed read both leave bytes empty, which tells the writer to
        // finish.
        if (got > 0)
            piece.bytes.assign (buffer.data(), buffer.data() + got);

        {
            const std::lock_guard<std::mutex> guard (queueLock);
            pieces.push_back (std::move (piece));
        }

        queued.notify_one();

        if (got <= 0)
            break;
    }

    // The writer uses this function's locals by reference, so it must end first.
    writer.join();
}
