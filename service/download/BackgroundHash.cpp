/*
 * Computes a hash on a second thread while the caller keeps delivering data. Bytes are copied into
 * a block, full blocks are queued, and the thread hashes them in order and returns them as spares,
 * so the same buffers circulate. One mutex guards both lists and the closing flag; the block being
 * filled stays outside it, so updates must come from one thread at a time. finish() joins the
 * thread and may be called only once, after the last update.
 */
#include "service/download/BackgroundHash.h"

#include <algorithm>
#include <cstring>

namespace
{
// Four blocks of 1 MiB let the writer run up to 3 MiB ahead of the hashing,
// which smooths out the unevenness of both without holding much memory.
constexpr std::size_t blockSize = 1 << 20;
constexpr int blockCount = 4;
} // namespace

BackgroundHash::BackgroundHash (std::unique_ptr<StreamHash> streamHash)
    : kind (streamHash->algorithm()), hash (std::move (streamHash))
{
    for (int i = 0; i < blockCount; ++i)
        spare.push_back ({ std::vector<char> (blockSize), 0 });

    hasher = std::thread ([this] { hashBlocks(); });
}

BackgroundHash::~BackgroundHash()
{
    // After finish() the thread is already joined.
    if (! hasher.joinable())
        return;

    {
        const std::lock_guard<std::mutex> held (lock);
        closing = true;
        // Drops queued blocks, so the join waits at most for the one being hashed.
        full.clear();
    }

    changed.notify_all();
    hasher.join();
}

void BackgroundHash::update (const char* data, std::size_t size)
{
    while (size > 0)
    {
        if (filling.bytes.empty())
        {
            std::unique_lock<std::mutex> held (lock);
            // Holds the caller back while every block is queued or being hashed.
            changed.wait (held, [this] { return ! spare.empty(); });
            filling = std::move (spare.back());
            spare.pop_back();
            filling.size = 0;
        }

        // On a fresh block, 1500000 bytes fill it with 1048576, and the remaining 451424 start the
        // next.
        const auto taken = std::min (size, filling.bytes.size() - filling.size);
        std::memcpy (filling.bytes.data() + filling.size, data, taken);
        filling.size += taken;
        data += taken;
        size -= taken;

        if (filling.size == filling.bytes.size())
            handOver();
    }
}

std::string BackgroundHash::finish()
{
    if (filling.size > 0)
        handOver();

    {
        const std::lock_guard<std::mutex> held (lock);
        closing = true;
    }

    changed.notify_all();
    hasher.join();
    return hash->finish();
}

void BackgroundHash::handOver()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        full.push_back (std::move (filling));
    }

    // Clears the size too, or finish() would queue the block handed over last a second time.
    filling = {};
    changed.notify_all();
}

// Hashes the full blocks in the order they came; once closing, what is left
// of them first.
void BackgroundHash::hashBlocks()
{
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        changed.wait (held, [this] { return closing || ! full.empty(); });

        if (full.empty())
            return;

        auto block = std::move (full.front());
        full.pop_front();
        // Hashing runs unlocked, so the caller can queue and fetch blocks meanwhile.
        held.unlock();
        hash->update (block.bytes.data(), block.size);
        held.lock();
        spare.push_back (std::move (block));
        changed.notify_all();
    }
}
