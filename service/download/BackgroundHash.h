#pragma once

#include "service/download/StreamHash.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A StreamHash fed on a thread of its own, so that checking a download costs
// the thread that writes it only a copy of each piece: bytes are gathered
// into blocks, and the hashing thread takes the full ones in order while the
// next arrive. Only the thread that made it calls it; its own thread ends
// with finish() or with the object.
class BackgroundHash
{
public:
    // hash must be usable().
    explicit BackgroundHash (std::unique_ptr<StreamHash> hash);
    ~BackgroundHash();

    BackgroundHash (const BackgroundHash&) = delete;
    BackgroundHash& operator= (const BackgroundHash&) = delete;

    DigestAlgorithm algorithm() const { return kind; }

    // Waits only while every block is still waiting to be hashed.
    void update (const char* data, std::size_t size);

    // The digest of everything given, once the hashing thread has caught up.
    std::string finish();

private:
    struct Block
    {
        std::vector<char> bytes;
        std::size_t size = 0;
    };

    void hashBlocks();
    void handOver();

    const DigestAlgorithm kind;
    std::unique_ptr<StreamHash> hash;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Block> spare;
    std::deque<Block> full;
    bool closing = false;

    Block filling;
    std::thread hasher;
};
