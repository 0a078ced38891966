/*
 * Pins down the eviction order of a small key-value cache with a fixed capacity. A successful find
 * and a put both make an entry the most recent, while contains only looks, so the tests use
 * contains to see what was evicted without changing the order. Each test builds its own cache.
 */
#include "theme/LruCache.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Cache = plinth::LruCache<std::string, int>;

TEST (LruCache, MissGivesNothingAndHitGivesStoredValue)
{
    Cache cache (4);
    EXPECT_EQ (cache.find ("a"), nullptr);

    cache.put ("a", 1);
    ASSERT_NE (cache.find ("a"), nullptr);
    EXPECT_EQ (*cache.find ("a"), 1);
}

TEST (LruCache, EvictsLeastRecentlyUsedRatherThanFirstInserted)
{
    Cache cache (3);
    cache.put ("a", 1);
    cache.put ("b", 2);
    cache.put ("c", 3);

    // This lookup turns the order from a, b, c into b, c, a, so adding d evicts b.
    ASSERT_NE (cache.find ("a"), nullptr);
    cache.put ("d", 4);

    EXPECT_TRUE (cache.contains ("a"));
    EXPECT_FALSE (cache.contains ("b"));
    EXPECT_TRUE (cache.contains ("c"));
    EXPECT_TRUE (cache.contains ("d"));
}

TEST (LruCache, WithoutLookupsTheOldestEntryGoesFirst)
{
    Cache cache (2);
    cache.put ("a", 1);
    cache.put ("b", 2);
    cache.put ("c", 3);

    EXPECT_FALSE (cache.contains ("a"));
    EXPECT_TRUE (cache.contains ("b"));
    EXPECT_TRUE (cache.contains ("c"));
}

TEST (LruCache, ContainsDoesNotRefreshAnEntry)
{
    Cache cache (2);
    cache.put ("a", 1);
    cache.put ("b", 2);

    // If contains counted as a use, b would be the oldest here and a would survive the next put.
    ASSERT_TRUE (cache.contains ("a"));
    cache.put ("c", 3);

    EXPECT_FALSE (cache.contains ("a"));
}

TEST (LruCache, PuttingPresentKeyReplacesValueAndMakesItMostRecent)
{
    Cache cache (2);
    cache.put ("a", 1);
    cache.put ("b", 2);
    // A present key must not take a second slot. The order is now b, a; putting b again makes it
    // a, b, so c evicts a.
    cache.put ("a", 10);

    EXPECT_EQ (cache.size(), 2u);
    EXPECT_EQ (*cache.find ("a"), 10);

    cache.put ("b", 20);
    cache.put ("c", 3);

    EXPECT_FALSE (cache.contains ("a"));
    EXPECT_EQ (*cache.find ("b"), 20);
    EXPECT_EQ (*cache.find ("c"), 3);
}

TEST (LruCache, HoldsAtMostItsCapacityKeepingTheNewest)
{
    constexpr int capacity = 16;
    Cache cache (capacity);

    for (int i = 0; i < 100; ++i)
        cache.put (std::to_string (i), i);

    EXPECT_EQ (cache.size(), (size_t) capacity);
    EXPECT_EQ (cache.getCapacity(), (std::uint32_t) capacity);

    // With capacity 16, only the keys from 100 - 16 = 84 up to 99 remain.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (cache.contains (std::to_string (i)), i >= 100 - capacity) << i;
}

TEST (LruCache, ZeroCapacityStoresNothing)
{
    Cache cache (0);
    // The put must be dropped quietly: with no room at all there is no older entry to evict.
    cache.put ("a", 1);

    EXPECT_EQ (cache.size(), 0u);
    EXPECT_EQ (cache.find ("a"), nullptr);
}

TEST (LruCache, IntegerKeys)
{
    plinth::LruCache<int, std::string> cache (2);
    cache.put (7, "seven");
    cache.put (-1, "minus one");

    EXPECT_EQ (*cache.find (7), "seven");
    EXPECT_EQ (*cache.find (-1), "minus one");
    EXPECT_EQ (cache.find (8), nullptr);
}
} // namespace
