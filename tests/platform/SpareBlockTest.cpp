#include "platform/memory/SpareBlock.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

std::unique_ptr<platform::ReservedBlock> Committed(size_t capacity, size_t bytes) {
    auto block = std::make_unique<platform::ReservedBlock>(capacity);
    EXPECT_TRUE(block->Commit(bytes));
    return block;
}

// The kept block serves a later buffer, the one with more pages wins, and a
// block beyond the bound is let go instead of pinning its memory for good.
TEST(SpareBlockTest, KeepsTheLargerBlockUpToTheBound) {
    while (platform::TakeSpareBlock(0)) {
    }
    platform::KeepSpareBlock(Committed(64 * kMiB, 4 * kMiB));
    platform::KeepSpareBlock(Committed(64 * kMiB, 2 * kMiB));
    std::unique_ptr<platform::ReservedBlock> kept = platform::TakeSpareBlock(32 * kMiB);
    ASSERT_TRUE(kept);
    EXPECT_EQ(4 * kMiB, kept->Committed());
    EXPECT_FALSE(platform::HasSpareBlock(0)) << "taken, not shared";

    platform::KeepSpareBlock(Committed(512 * kMiB, 258 * kMiB));
    EXPECT_FALSE(platform::HasSpareBlock(0));
    platform::KeepSpareBlock(std::move(kept));
    EXPECT_TRUE(platform::HasSpareBlock(64 * kMiB));
    EXPECT_FALSE(platform::HasSpareBlock(65 * kMiB));
    platform::TakeSpareBlock(0);
}

} // namespace
