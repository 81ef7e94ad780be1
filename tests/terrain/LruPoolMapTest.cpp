/*
 * Checks a map with a fixed number of slots that hands the slot of the least recently used key to
 * a new one. Init sets the number of slots and has to come first. Insert tells through isNew
 * whether the caller must fill the slot, because a reused slot keeps its old contents unless a
 * reset function was given. Find and Contains refresh a key they meet, so lookups made as checks
 * also change the order of eviction. Pinned keys take no part in it.
 */
#include "terrain/LruPoolMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers -1, 0 or 1. Comparing instead of subtracting avoids overflow for keys far apart.
struct IntCompare {
    int operator()(int a, int b) const { return a < b ? -1 : a > b ? 1 : 0; }
};
// The -1 lets a slot that was never filled be told from one that holds a key used here.
struct Payload {
    int value = -1;
};
using Map = LruPoolMap<int, Payload, IntCompare>;

// Inserts the keys in order, marking each new slot with its key; a negative
// entry finds the key instead.
void Play(Map &map, const std::vector<int> &steps) {
    for (int step : steps) {
        if (step < 0) {
            // -1 looks up key 1. A -9 looks up a key that none of the lists insert, which is how a
            // miss is played.
            map.Find(-step);
            continue;
        }
        const auto result = map.Insert(step);
        ASSERT_NE(nullptr, result.slot);
        // A key that was there already keeps its value, so only new slots are marked.
        if (result.isNew)
            result.slot->value = step;
    }
}

TEST(LruPoolMap, EvictsTheLeastRecentlyUsedKey) {
    struct Case {
        const char *name;
        std::vector<int> steps;
        std::vector<int> present;
        std::vector<int> absent;
    };
    // In the second row the order from oldest to newest is 1, 2, 3, 4. Finding 1 turns it into 2,
    // 3, 4, 1, so inserting 5 takes the slot of 2.
    const Case cases[] = {
        {"k1..k5 evicts k1", {1, 2, 3, 4, 5}, {2, 3, 4, 5}, {1}},
        {"finding k1 first evicts k2", {1, 2, 3, 4, -1, 5}, {1, 3, 4, 5}, {2}},
        {"inserting k1 again refreshes it", {1, 2, 3, 4, 1, 5}, {1, 3, 4, 5}, {2}},
        {"a miss refreshes nothing", {1, 2, 3, 4, -9, 5}, {2, 3, 4, 5}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Map map;
        ASSERT_TRUE(map.Init(4));
        Play(map, c.steps);
        for (int key : c.present) {
            Payload *slot = map.Find(key);
            ASSERT_NE(nullptr, slot) << key;
            EXPECT_EQ(key, slot->value);
        }
        for (int key : c.absent)
            EXPECT_EQ(nullptr, map.Find(key)) << key;
    }
}

TEST(LruPoolMap, PresentKeyGivesItsSlotAndEvictsNothing) {
    Map map;
    ASSERT_TRUE(map.Init(4));
    Play(map, {1, 2, 3, 4});
    Payload *slot = map.Find(3);
    const auto again = map.Insert(3);
    EXPECT_EQ(slot, again.slot);
    EXPECT_FALSE(again.isNew);
    EXPECT_EQ(4u, map.Size());
    for (int key : {1, 2, 3, 4})
        EXPECT_NE(nullptr, map.Find(key));
}

TEST(LruPoolMap, PinnedKeyOutlivesManyInserts) {
    Map map;
    ASSERT_TRUE(map.Init(4));
    const auto pinned = map.Insert(1000000, true);
    pinned.slot->value = 7;
    // Four slots less the pinned one leave three that can be evicted.
    EXPECT_EQ(3u, map.UnpinnedCount());
    // The keys 0 to 9999 never meet the pinned 1000000, so each is new and, once the three free
    // slots are full, evicts another.
    for (int key = 0; key < 10000; ++key)
        map.Insert(key).slot->value = key;
    ASSERT_EQ(pinned.slot, map.Find(1000000));
    EXPECT_EQ(7, pinned.slot->value);
    // The three unpinned nodes hold the last three keys.
    for (int key : {9997, 9998, 9999})
        EXPECT_NE(nullptr, map.Find(key));
    EXPECT_EQ(nullptr, map.Find(9996));
}

TEST(LruPoolMap, InsertFailsWhenEveryNodeIsPinned) {
    Map map;
    ASSERT_TRUE(map.Init(2));
    ASSERT_NE(nullptr, map.Insert(1, true).slot);
    ASSERT_NE(nullptr, map.Insert(2, true).slot);
    // With nothing left to evict, the insert fails instead of taking a pinned slot, so callers
    // must check the slot for null before they write to it.
    const auto refused = map.Insert(3);
    EXPECT_EQ(nullptr, refused.slot);
    EXPECT_FALSE(refused.isNew);
    EXPECT_NE(nullptr, map.Find(1));
    EXPECT_NE(nullptr, map.Find(2));
}

TEST(LruPoolMap, ClearForgetsKeysAndReusesSlotsInOrderWithTheirContents) {
    Map map;
    ASSERT_TRUE(map.Init(4));
    // Finding 40 leaves 30 as the oldest key, so 50 takes over the slot of 30.
    Play(map, {40, 30, 20, 10, -40, 50}); // slots hold 50, 30, 20, 10 in some order
    std::vector<int> before;
    for (uint32_t i = 0; i < 4; ++i)
        before.push_back(map.SlotAt(i).value);
    map.Clear();
    EXPECT_EQ(4u, map.UnpinnedCount());
    for (int key : {40, 30, 20, 10, 50})
        EXPECT_EQ(nullptr, map.Find(key));
    // After a clear, slots are handed out again from index 0 upwards, whatever the order of use
    // was before.
    for (uint32_t i = 0; i < 4; ++i) {
        const auto result = map.Insert(100 + int(i));
        ASSERT_TRUE(result.isNew);
        EXPECT_EQ(i, map.IndexOf(result.slot));
        // The slot still holds what it held before the clear.
        EXPECT_EQ(before[i], result.slot->value);
    }
}

TEST(LruPoolMap, SlotResetRunsOnClearAndKeySetsAnswerPresence) {
    Map map;
    ASSERT_TRUE(map.Init(3, [](Payload &p) { p.value = -5; }));
    Play(map, {1, 2});
    map.Clear();
    // Two of the three slots were used. The third must show the reset value as well, though no key
    // ever took it.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(-5, map.SlotAt(i).value);

    struct StringCompare {
        int operator()(const std::string &a, const std::string &b) const { return a.compare(b); }
    };
    // Without a payload the map serves as a set of keys with the same eviction rule.
    LruPoolMap<std::string, LruNoSlot, StringCompare> keys;
    ASSERT_TRUE(keys.Init(2));
    keys.Insert("a");
    keys.Insert("b");
    EXPECT_TRUE(keys.Contains("a")); // refreshed: "b" goes next
    keys.Insert("c");
    EXPECT_TRUE(keys.Contains("a"));
    EXPECT_FALSE(keys.Contains("b"));
}

} // namespace
