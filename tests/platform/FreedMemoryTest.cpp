// A loader or render thread's blocks, freed once its viewer is gone, must go
// back to the system, including those that fell back to the top of the
// thread's own arena, which trimming the heap alone leaves resident.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory/FreedMemory.h"
#include "support/ResidentMemory.h"

namespace {

// Below glibc's starting mmap threshold: the blocks come from the arena of
// the thread that asks for them.
constexpr size_t kBlockBytes = 96 * 1024;
constexpr size_t kBlockCount = 256; // 24 MB
// Freed memory left resident would be most of the 24 MB.
constexpr long kLeftKb = 4 * 1024;

// A thread's large blocks, each followed by a small one, as a tile's pixels
// and its record lie: all freed, the small ones last, the arena's top is
// only formed when the allocator merges the small ones with their
// neighbours.
struct ThreadBlocks {
    std::vector<void *> large, small;

    void Free() {
        for (void *block : large)
            std::free(block);
        for (void *block : small)
            std::free(block);
    }
};

ThreadBlocks TouchedBlocksFromAnotherThread() {
    ThreadBlocks blocks;
    blocks.large.reserve(kBlockCount);
    blocks.small.reserve(kBlockCount);
    std::thread worker([&blocks] {
        for (size_t i = 0; i < kBlockCount; ++i) {
            void *block = std::malloc(kBlockBytes);
            std::memset(block, 0x5A, kBlockBytes);
            blocks.large.push_back(block);
            blocks.small.push_back(std::malloc(48));
        }
    });
    worker.join();
    return blocks;
}

TEST(FreedMemoryTest, AThreadsFreedArenaGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#endif
    // A process that has freed a large block keeps the tops of its arenas up
    // to twice that block's size: as a viewer's frames leave it.
    void *large = std::malloc(16 * 1024 * 1024);
    std::memset(large, 0, 16 * 1024 * 1024);
    std::free(large);

    ThreadBlocks blocks = TouchedBlocksFromAnotherThread();
    const long withBlocks = test::ResidentAnonymousKb();
    platform::ReturnMemoryAsItIsFreed();
    blocks.Free();
    platform::ReturnFreedMemory();
    const long afterwards = test::ResidentAnonymousKb();
    platform::KeepFreedMemoryForReuse();

    EXPECT_LE(afterwards, withBlocks - long(kBlockBytes * kBlockCount / 1024) + kLeftKb)
        << "resident " << withBlocks << " kB with the blocks, " << afterwards << " kB after";
}

// The next viewer's frames keep what they free for their next allocation.
TEST(FreedMemoryTest, KeepingForReuseAfterReturningKeepsFreedBlocks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#endif
    platform::ReturnMemoryAsItIsFreed();
    platform::KeepFreedMemoryForReuse();
    ThreadBlocks blocks = TouchedBlocksFromAnotherThread();
    const long withBlocks = test::ResidentAnonymousKb();
    blocks.Free();
    const long afterwards = test::ResidentAnonymousKb();
    EXPECT_GE(afterwards, withBlocks - kLeftKb)
        << "resident " << withBlocks << " kB with the blocks, " << afterwards << " kB after";
}

} // namespace
