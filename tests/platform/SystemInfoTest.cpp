/*
 * Checks system figures through bounds and the relations between them, since the true values
 * differ from machine to machine. The address space survey is checked by taking it twice, with new
 * mappings made in between.
 */
#include "platform/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/mman.h>

namespace {

TEST(SystemInfo, ReportsProcessorsUserAndMemory) {
    EXPECT_GE(platform::GetProcessorCount(), 1u);
    EXPECT_EQ(platform::GetProcessorType(), platform::kProcessorTypeX8664);
    EXPECT_FALSE(platform::GetUserName().empty());

    platform::MemoryStatus status;
    ASSERT_TRUE(platform::GetMemoryStatus(&status));
    EXPECT_GT(status.totalPhysical, 64ull << 20);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_LE(status.memoryLoad, 100u);
    // The page file total includes physical memory, so it is not below it even without swap.
    EXPECT_GE(status.totalPageFile, status.totalPhysical);
    // 64-bit counts: the user space alone is far beyond 4 GB.
    EXPECT_EQ(status.totalVirtual, platform::UserAddressSpaceSize());
    EXPECT_GT(status.availableVirtual, 1ull << 40);
    EXPECT_GT(platform::GetProcessMemoryUsage(), 0u);
}

TEST(SystemInfo, AddressSpaceSurveySeesNewMappingsByKind) {
    platform::AddressSpaceSurvey before;
    ASSERT_TRUE(platform::SurveyAddressSpace(&before));
    EXPECT_GT(before.committedImage, 0u);
    EXPECT_GT(before.committedPrivate, 0u);
    EXPECT_LE(before.largestFree, before.totalFree);
    const uint64_t total = before.totalFree + before.reserved + before.committedImage +
                           before.committedMapped + before.committedPrivate;
    // The five kinds cover the user address space without gap or overlap, so their sum is exactly
    // its size.
    EXPECT_EQ(total, platform::UserAddressSpaceSize());

    const size_t size = 64ull << 20;
    // A mapping without access rights counts as reserved; the readable and writable one counts as
    // committed, though no page of it is touched.
    void *reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void *committed =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    ASSERT_NE(committed, MAP_FAILED);
    platform::AddressSpaceSurvey after;
    ASSERT_TRUE(platform::SurveyAddressSpace(&after));
    // At least, not equal: the process may map more memory of its own between the surveys.
    EXPECT_GE(after.reserved, before.reserved + size);
    EXPECT_GE(after.committedPrivate, before.committedPrivate + size);
    munmap(reserved, size);
    munmap(committed, size);
}

} // namespace
