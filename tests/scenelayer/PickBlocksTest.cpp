/*
 * Checks how spheres are grouped into blocks for picking and how queries choose among those
 * blocks. Group fills an order of member indices, and each block is a range of positions in that
 * order; the queries return block numbers. Each answer is compared with a plain test of every
 * member: a block may be kept needlessly, but one holding a member that meets the query must not
 * be dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/CCoordSystem.h"
#include "picking/PickKernels.h"
#include "scenelayer/PickBlocks.h"

namespace {

using kmt::Vector3D;

// Spheres a few hundred metres around a point on the ground, one of them
// with no finite centre.
std::vector<PickBlocks::Member> Members(std::mt19937 &random, size_t count) {
    std::uniform_real_distribution<double> offset(-300.0, 300.0), radius(1.0, 40.0);
    // 0.6 and 0.8 are the parts of a unit vector (0.36 + 0.64 = 1), so the point lies on the
    // sphere's surface.
    const Vector3D ground(CCoordSystem::kEarthRadius * 0.6, CCoordSystem::kEarthRadius * 0.8, 0);
    std::vector<PickBlocks::Member> members;
    for (size_t i = 0; i < count; ++i) {
        // Every fiftieth member is far larger than the rest, and its ground radius is larger
        // still: 1.5 * 700 = 1050 m. For the others the two radii are equal.
        const double r = i % 50 == 0 ? 700.0 : radius(random);
        members.push_back({ground + Vector3D(offset(random), offset(random), offset(random) / 10),
                           r, r > 500.0 ? 1.5 * r : r});
    }
    members[count / 2].center.x = NAN;
    return members;
}

// Block ranges index into the order, not into the members, so the member has to be looked up
// through it.
bool Chosen(const PickBlocks &blocks, const std::vector<uint32_t> &chosen,
            const std::vector<uint32_t> &order, uint32_t member) {
    for (uint32_t k : chosen)
        for (uint32_t i = blocks.Begin(k); i < blocks.End(k); ++i)
            if (order[i] == member)
                return true;
    return false;
}

TEST(PickBlocksTest, EveryMemberInOneBlockOfAtMostSixteen) {
    std::mt19937 random(1);
    const std::vector<PickBlocks::Member> members = Members(random, 1000);
    PickBlocks blocks;
    std::vector<uint32_t> order;
    blocks.Group(members, order);
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // A sorted order that reads 0, 1, 2 and so on has neither gaps nor duplicates.
    for (uint32_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i], i);
    ASSERT_GT(blocks.Count(), 0u);
    EXPECT_EQ(blocks.Begin(0), 0u);
    EXPECT_EQ(blocks.End(blocks.Count() - 1), members.size());
    for (size_t k = 0; k < blocks.Count(); ++k) {
        EXPECT_LE(blocks.End(k) - blocks.Begin(k), PickBlocks::kBlockSize);
        EXPECT_GT(blocks.End(k), blocks.Begin(k));
    }
}

// The block tests never leave out a member its own test keeps (the NaN
// member's block is always kept), and do leave blocks out.
TEST(PickBlocksTest, BlocksLeftOutHoldNoMemberTheQueryMeets) {
    std::mt19937 random(2);
    const std::vector<PickBlocks::Member> members = Members(random, 1000);
    // The index Members gives the NaN centre: 1000 / 2.
    const uint32_t nan = 500;
    PickBlocks blocks;
    std::vector<uint32_t> order, chosen;
    blocks.Group(members, order);
    std::uniform_real_distribution<double> offset(-400.0, 400.0), size(1.0, 150.0);
    size_t leftOut = 0;
    for (int q = 0; q < 300; ++q) {
        const Vector3D center =
            members[0].center + Vector3D(offset(random), offset(random), offset(random) / 10);
        const double radius = size(random);
        blocks.MeetingSphere(center, radius, chosen);
        leftOut += blocks.Count() - chosen.size();
        EXPECT_TRUE(Chosen(blocks, chosen, order, nan));
        for (uint32_t i = 0; i < members.size(); ++i) {
            // A distance to the NaN centre compares false, so this loop passes that member over;
            // the check above covers it instead.
            if (Distance(members[i].center, center) <= members[i].radius + radius) {
                ASSERT_TRUE(Chosen(blocks, chosen, order, i)) << "sphere query " << q;
            }
        }
        const Vector3D ground = ProjectToGround(center);
        blocks.NearOnGround(ground, radius, chosen);
        leftOut += blocks.Count() - chosen.size();
        EXPECT_TRUE(Chosen(blocks, chosen, order, nan));
        for (uint32_t i = 0; i < members.size(); ++i) {
            // Both points are projected first, so height plays no part, and the wider ground
            // radius applies.
            if (Distance(ProjectToGround(members[i].center), ground) <=
                members[i].groundRadius + radius) {
                ASSERT_TRUE(Chosen(blocks, chosen, order, i)) << "ground query " << q;
            }
        }
    }
    // 300 rounds of two queries could leave out at most 600 times the block count, so more than
    // half of all blocks must be skipped.
    EXPECT_GT(leftOut, 300u * blocks.Count());
}

} // namespace
