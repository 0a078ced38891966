#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 that hands every byte on to a server's port a
// fixed time after it arrived, in both directions: a link with that latency
// each way and no limit on bandwidth, where setting up a TCP connection takes a
// round trip. Counts the connections it accepted.
class DelayRelay
{
public:
    DelayRelay (int targetPort, std::chrono::milliseconds oneWayDelay);
    ~DelayRelay();

    DelayRelay (const DelayRelay&) = delete;
    DelayRelay& operator= (const DelayRelay&) = delete;

    int port() const { return listeningPort; }
    int connections() const { return accepted.load(); }

private:
    void acceptLoop();
    void relay (int from, int to, std::chrono::milliseconds firstExtra);

    int targetPort;
    std::chrono::milliseconds delay;
    int listener = -1;
    int listeningPort = 0;
    std::atomic<int> accepted { 0 };
    std::atomic<bool> stopping { false };
    std::mutex lock;
    std::vector<int> sockets;
    std::vector<std::thread> threads;
    std::thread acceptor;
};
