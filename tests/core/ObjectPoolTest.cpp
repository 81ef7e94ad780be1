#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/ObjectPool.h"

namespace {

TEST(ObjectPoolTest, BlocksAreAlignedDistinctAndReusedBySize) {
    // Sizes at, inside and beyond the class limits, the heap's among them.
    const std::size_t sizes[] = {1, 63, 64, 65, 1688, 4096, 4097, 100000};
    std::vector<std::pair<void *, std::size_t>> blocks;
    std::set<uintptr_t> starts;
    for (int round = 0; round < 50; ++round) {
        for (std::size_t size : sizes) {
            void *block = ObjectPool::Allocate(size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
            // Every byte is the caller's: filling it disturbs no other block.
            std::memset(block, static_cast<int>(size & 0xFF), size);
            EXPECT_TRUE(starts.insert(reinterpret_cast<uintptr_t>(block)).second);
            blocks.emplace_back(block, size);
        }
    }
    for (const auto &[block, size] : blocks)
        for (std::size_t i = 0; i < size; i += 61)
            ASSERT_EQ(static_cast<const uint8_t *>(block)[i], static_cast<uint8_t>(size & 0xFF));
    // The last round's block of 1688 bytes, freed last of its class.
    void *const last = blocks[blocks.size() - 4].first;
    for (const auto &[block, size] : blocks)
        ObjectPool::Free(block, size);
    void *again = ObjectPool::Allocate(1688);
    EXPECT_EQ(again, last);
    ObjectPool::Free(again, 1688);
}

TEST(ObjectPoolTest, ThreadsAllocateAndFreeEachOthersBlocks) {
    // Objects are made on the host's thread and die on the render thread.
    constexpr int kBlocks = 20000;
    std::vector<void *> made(kBlocks);
    std::thread maker([&] {
        for (int i = 0; i < kBlocks; ++i) {
            made[i] = ObjectPool::Allocate(200 + (i % 7) * 300);
            *static_cast<int *>(made[i]) = i;
        }
    });
    maker.join();
    std::thread freer([&] {
        for (int i = 0; i < kBlocks; ++i) {
            ASSERT_EQ(*static_cast<int *>(made[i]), i);
            ObjectPool::Free(made[i], 200 + (i % 7) * 300);
        }
    });
    std::thread other([] {
        for (int i = 0; i < kBlocks; ++i)
            ObjectPool::Free(ObjectPool::Allocate(1000), 1000);
    });
    freer.join();
    other.join();
}

} // namespace
