/*
 * Checks a GUID set's Insert, Contains and Size, first with 21001 distinct ids and then on an
 * untouched const set.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "scene/GuidSet.h"

namespace {

// The fields left unset must start as zero, or two calls with the same arguments would differ.
MyGUID Numbered(uint32_t n, uint8_t last = 0) {
    MyGUID id;
    id.Data1 = n;
    id.Data4[7] = last;
    return id;
}

TEST(GuidSetTest, HoldsEachIdOnceThroughGrowth) {
    GuidSet set;
    std::vector<MyGUID> ids;
    // Ids differing in one field only, fresh random ones and the all-zero id
    // (which the table's empty slots look like).
    for (uint32_t i = 1; i <= 20000; ++i)
        ids.push_back(Numbered(i, static_cast<uint8_t>(i % 3)));
    for (int i = 0; i < 1000; ++i)
        ids.push_back(MyGUID::Create());
    ids.push_back(MyGUID{});
    for (const MyGUID &id : ids)
        EXPECT_TRUE(set.Insert(id));
    EXPECT_EQ(set.Size(), ids.size());
    for (const MyGUID &id : ids) {
        EXPECT_TRUE(set.Contains(id));
        // A repeated insert reports false and must leave the size alone, as checked below.
        EXPECT_FALSE(set.Insert(id));
    }
    EXPECT_EQ(set.Size(), ids.size());
    EXPECT_FALSE(set.Contains(Numbered(20001)));
    // Id 5 went in with last byte 5 % 3 = 2, so 7 there makes another id.
    EXPECT_FALSE(set.Contains(Numbered(5, 7)));
}

TEST(GuidSetTest, EmptySetHoldsNothing) {
    const GuidSet set;
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains(MyGUID{}));
    EXPECT_FALSE(set.Contains(Numbered(1)));
}

} // namespace
