/*
 * Exercises the tile cache through its own calls: storing, looking up, eviction, the list of
 * missing keys, emptying and freeing. A successful StoreLocked or FindLocked hands its slot over
 * with the lock held, so the two helpers Store and CachedValue leave that lock before they return,
 * and the tests work through them. Tiles are filled with a single value, so the first byte is
 * enough to tell whose pixels a slot holds. SetUp has to come before the first store.
 */
#include "terrain/CImageryLayerDataCache.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using Cache = CImageryLayerDataCache;

// The last byte is set so that a test can change it alone: Guid(7) and its copy with 0x5b there
// differ in nothing else.
MyGUID Guid(uint32_t n) {
    MyGUID guid;
    guid.Data1 = n;
    guid.Data4[7] = 0x5a;
    return guid;
}

std::vector<uint8_t> Filled(uint8_t value) {
    return std::vector<uint8_t>(Cache::kTileBytes, value);
}

// Stores a tile and leaves its lock at once.
void Store(Cache &cache, const Cache::Key &key, uint8_t value) {
    const auto pixels = Filled(value);
    Cache::SImageryLayerData *slot = cache.StoreLocked(key, pixels.data());
    // A failed ASSERT returns from this helper only. The null slot is then not touched, but the
    // calling test runs on.
    ASSERT_NE(slot, nullptr);
    slot->lock.Leave();
}

// The first byte of the cached tile, or -1 when the key is not cached.
int CachedValue(Cache &cache, const Cache::Key &key) {
    // A hit also makes the key the most recent one, so calling this helper changes which tile is
    // evicted next.
    Cache::SImageryLayerData *slot = cache.FindLocked(key);
    if (!slot)
        return -1;
    const int value = slot->pixels.front();
    slot->lock.Leave();
    return value;
}

TEST(ImageryLayerDataCache, LayersSharingATileIdKeepTheirOwnPixels) {
    Cache cache;
    cache.SetUp();
    const int64_t tile = 0x1234;
    // GUIDs that differ only in a late byte, and one that is zero.
    MyGUID late = Guid(7);
    late.Data4[7] = 0x5b;
    const std::vector<MyGUID> layers = {Guid(7), late, MyGUID{}, Guid(8)};
    // The values run from 10 to 13 in list order, so Guid(8), the last layer, holds 13.
    for (size_t i = 0; i < layers.size(); ++i)
        Store(cache, {tile, layers[i]}, uint8_t(10 + i));
    EXPECT_EQ(cache.CachedCount(), layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
        EXPECT_EQ(CachedValue(cache, {tile, layers[i]}), int(10 + i)) << i;
    // The layer's text id names the same entry as its GUID.
    EXPECT_EQ(CachedValue(cache, {tile, Guid(8).ToString()}), 13);
    EXPECT_EQ(CachedValue(cache, {tile + 1, Guid(7)}), -1);
}

TEST(ImageryLayerDataCache, StoringAnExistingKeyKeepsItsPixels) {
    Cache cache;
    cache.SetUp();
    Store(cache, {5, Guid(1)}, 40);
    // The key is there already, so the slot comes back with its old pixels and the 41 is dropped.
    Store(cache, {5, Guid(1)}, 41);
    EXPECT_EQ(cache.CachedCount(), 1u);
    EXPECT_EQ(CachedValue(cache, {5, Guid(1)}), 40);
}

TEST(ImageryLayerDataCache, FullCacheEvictsTheLeastRecentTile) {
    Cache cache;
    cache.SetUp();
    // The remainder keeps the fill value within 0..199, so the 250 stored later cannot be mistaken
    // for an older tile.
    for (int64_t t = 0; t < Cache::kTileSlots; ++t)
        Store(cache, {t, Guid(1)}, uint8_t(t % 200));
    // A hit on tile 0 makes tile 1 the least recent.
    EXPECT_EQ(CachedValue(cache, {0, Guid(1)}), 0);
    Store(cache, {Cache::kTileSlots, Guid(1)}, 250);
    EXPECT_EQ(cache.CachedCount(), size_t(Cache::kTileSlots));
    EXPECT_EQ(CachedValue(cache, {1, Guid(1)}), -1);
    EXPECT_EQ(CachedValue(cache, {0, Guid(1)}), 0);
    EXPECT_EQ(CachedValue(cache, {2, Guid(1)}), 2);
    EXPECT_EQ(CachedValue(cache, {Cache::kTileSlots, Guid(1)}), 250);
}

TEST(ImageryLayerDataCache, MissingListDropsTheLeastRecentBeyondCapacity) {
    Cache cache;
    cache.SetUp();
    for (int64_t t = 0; t < Cache::kMissingCapacity; ++t)
        cache.AddMissing({t, Guid(2)});
    // A positive answer refreshes key 0 as well. That is why the next AddMissing drops key 1 and
    // not key 0.
    EXPECT_TRUE(cache.IsMissing({0, Guid(2)}));
    EXPECT_FALSE(cache.IsMissing({0, Guid(3)}));
    cache.AddMissing({Cache::kMissingCapacity, Guid(2)});
    EXPECT_EQ(cache.MissingCount(), size_t(Cache::kMissingCapacity));
    EXPECT_FALSE(cache.IsMissing({1, Guid(2)}));
    EXPECT_TRUE(cache.IsMissing({0, Guid(2)}));
    EXPECT_TRUE(cache.IsMissing({Cache::kMissingCapacity, Guid(2)}));
}

TEST(ImageryLayerDataCache, EmptyForgetsAndTheCacheStaysUsable) {
    Cache cache;
    cache.SetUp();
    Store(cache, {3, Guid(4)}, 9);
    cache.AddMissing({4, Guid(4)});
    cache.Empty();
    EXPECT_EQ(cache.CachedCount(), 0u);
    EXPECT_EQ(cache.MissingCount(), 0u);
    EXPECT_EQ(CachedValue(cache, {3, Guid(4)}), -1);
    EXPECT_FALSE(cache.IsMissing({4, Guid(4)}));
    // Storing 11 where 9 was before shows that the emptied key takes new pixels.
    Store(cache, {3, Guid(4)}, 11);
    EXPECT_EQ(CachedValue(cache, {3, Guid(4)}), 11);
    cache.Free();
    EXPECT_FALSE(cache.IsSetUp());
    // The temporary vector lives until the end of the full expression, so the pointer is valid
    // during the call. After Free the store answers null and there is no lock to leave.
    EXPECT_EQ(cache.StoreLocked({3, Guid(4)}, Filled(1).data()), nullptr);
    EXPECT_EQ(CachedValue(cache, {3, Guid(4)}), -1);
}

} // namespace
