#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testing_support
{
// A DNS server on a loopback address (UDP port 53) that answers A and AAAA
// questions as told, name by name: with an address, with none, or never.
// Any other name is unknown (NXDOMAIN). It keeps count of the questions.
class StubResolver
{
public:
    static constexpr std::uint16_t typeA = 1;
    static constexpr std::uint16_t typeAaaa = 28;

    enum class Reply
    {
        never,
        noAddress,
        address,
    };

    struct FamilyReply
    {
        Reply reply = Reply::noAddress;
        std::string address;
    };

    struct NameReplies
    {
        FamilyReply a;
        FamilyReply aaaa;
    };

    StubResolver() = default;

    ~StubResolver()
    {
        if (thread.joinable())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (stopSignal, &one, sizeof (one));
            thread.join();
        }

        for (const auto fd : { socketFd, stopSignal })
            if (fd >= 0)
                ::close (fd);
    }

    StubResolver (const StubResolver&) = delete;
    StubResolver& operator= (const StubResolver&) = delete;

    void answer (const std::string& name, NameReplies replies)
    {
        std::lock_guard<std::mutex> guard (lock);
        names[name] = std::move (replies);
    }

    // False when the address cannot be bound (port 53 needs a namespace of
    // one's own or root).
    bool start (const std::string& ipv4Address)
    {
        socketFd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        stopSignal = ::eventfd (0, EFD_CLOEXEC);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (53);

        if (socketFd < 0 || stopSignal < 0 || ::inet_pton (AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1
            || ::bind (socketFd, (sockaddr*) &address, sizeof (address)) != 0)
            return false;

        thread = std::thread ([this] { serve(); });
        return true;
    }

    int questionsFor (const std::string& name, std::uint16_t type)
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto it = questions.find ({ name, type });
        return it == questions.end() ? 0 : it->second;
    }

    // Waits, without a limit, until the question has come at least once.
    void waitForQuestion (const std::string& name, std::uint16_t type)
    {
        std::unique_lock<std::mutex> guard (lock);
        asked.wait (guard, [&] { return questions.count ({ name, type }) != 0; });
    }

private:
    void serve()
    {
        for (;;)
        {
            pollfd waits[] = { { socketFd, POLLIN, 0 }, { stopSignal, POLLIN, 0 } };

            if (::poll (waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0)
                return;

            unsigned char query[512];
            sockaddr_storage from {};
            socklen_t fromSize = sizeof (from);
            const auto size = ::recvfrom (socketFd, query, sizeof (query), 0, (sockaddr*) &from, &fromSize);

            if (size < 12)
                continue;

            std::string reply;

            if (replyTo (std::string ((const char*) query, (std::size_t) size), reply))
                ::sendto (socketFd, reply.data(), reply.size(), 0, (sockaddr*) &from, fromSize);
        }
    }

    // The reply to one query; false when none is to be sent.
    bool replyTo (const std::string& query, std::string& reply)
    {
        // The question: labels from byte 12 on, then its type and class.
        std::string name;
        std::size_t at = 12;

        while (at < query.size() && query[at] != 0)
        {
            const auto length = (std::size_t) (unsigned char) query[at];

            if (! name.empty())
                name += '.';

            name += query.substr (at + 1, length);
            at += length + 1;
        }

        const auto questionEnd = at + 5;

        if (questionEnd > query.size())
            return false;

        const auto type = (std::uint16_t) (((unsigned char) query[at + 1] << 8) | (unsigned char) query[at + 2]);
        FamilyReply answer;
        bool known = false;

        {
            std::lock_guard<std::mutex> guard (lock);
            ++questions[{ name, type }];
            asked.notify_all();

            if (const auto it = names.find (name); it != names.end())
            {
                known = true;
                answer = type == typeA ? it->second.a : type == typeAaaa ? it->second.aaaa : FamilyReply {};
            }
        }

        if (known && answer.reply == Reply::never)
            return false;

        unsigned char raw[16] = {};
        const auto family = type == typeA ? AF_INET : AF_INET6;
        const auto withAddress = known && answer.reply == Reply::address
                                 && ::inet_pton (family, answer.address.c_str(), raw) == 1;
        const auto rawSize = family == AF_INET ? 4 : 16;

        // Header: the query's id; a response, recursion desired and
        // available; NXDOMAIN for an unknown name; one question, the answer.
        reply = query.substr (0, 2);
        reply += { (char) 0x81, (char) (known ? 0x80 : 0x83), 0, 1, 0, (char) (withAddress ? 1 : 0), 0, 0, 0, 0 };
        reply += query.substr (12, questionEnd - 12);

        if (withAddress)
        {
            // The question's name by pointer, type, class IN, a minute to keep.
            reply += { (char) 0xc0, 12, 0, (char) type, 0, 1, 0, 0, 0, 60, 0, (char) rawSize };
            reply.append ((const char*) raw, (std::size_t) rawSize);
        }

        return true;
    }

    int socketFd = -1;
    int stopSignal = -1;
    std::thread thread;
    std::mutex lock;
    std::condition_variable asked;
    std::map<std::string, NameReplies> names;
    std::map<std::pair<std::string, std::uint16_t>, int> questions;
};
} // namespace testing_support
