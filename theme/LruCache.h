#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace plinth
{
// A bounded map that forgets the entry used least recently. Entries are kept
// in a list from most to least recently used; the hash index finds an entry's
// place in that list. Not thread-safe.
template <typename Key, typename Value>
class LruCache
{
public:
    explicit LruCache (std::uint32_t maxEntries)
        : capacity (maxEntries)
    {
    }

    // Returns the value stored under key and makes it the most recent entry,
    // or nullptr when the key is absent. The pointer is valid until the next put.
    const Value* find (const Key& key)
    {
        const auto found = index.find (key);

        if (found == index.end())
            return nullptr;

        entries.splice (entries.begin(), entries, found->second);
        return &found->second->second;
    }

    // Stores value under key as the most recent entry, replacing the value of
    // a present key, and evicting the least recently used entry when full.
    void put (const Key& key, Value value)
    {
        if (capacity == 0)
            return;

        if (const auto found = index.find (key); found != index.end())
        {
            found->second->second = std::move (value);
            entries.splice (entries.begin(), entries, found->second);
            return;
        }

        if (entries.size() >= capacity)
        {
            index.erase (entries.back().first);
            entries.pop_back();
        }

        entries.emplace_front (key, std::move (value));
        index.emplace (key, entries.begin());
    }

    // Tells whether key is present without changing its recency.
    bool contains (const Key& key) const { return index.count (key) != 0; }

    std::size_t size() const noexcept { return entries.size(); }
    std::uint32_t getCapacity() const noexcept { return capacity; }

private:
    using Entry = std::pair<Key, Value>;
    using EntryList = std::list<Entry>;

    std::uint32_t capacity;
    EntryList entries;
    std::unordered_map<Key, typename EntryList::iterator> index;
};
} // namespace plinth
