// A growing array in reserved memory: what is stored stays where it is and
// keeps its value while the array grows over many huge pages, and the
// capacity is a hard limit.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/memory/ReservedArray.h"

namespace {

struct Record {
    double value;
    int32_t index;
};

TEST(ReservedArray, GrowsWithoutMovingWhatItHolds) {
    // About 24 MB: several commits of huge pages.
    constexpr size_t kCount = size_t{3} << 20;
    platform::ReservedArray<Record> records(kCount);
    ASSERT_TRUE(records.push_back({0.5, 0}));
    const Record *first = &records[0];
    for (size_t i = 1; i < kCount; ++i)
        ASSERT_TRUE(records.push_back({i + 0.5, int32_t(i)})) << i;
    EXPECT_EQ(first, &records[0]);
    EXPECT_EQ(kCount, records.size());
    for (size_t i = 0; i < kCount; i += 4099) {
        EXPECT_EQ(i + 0.5, records[i].value);
        EXPECT_EQ(int32_t(i), records[i].index);
    }
    EXPECT_EQ(int32_t(kCount - 1), records.back().index);
    records.pop_back();
    EXPECT_EQ(kCount - 1, records.size());
}

TEST(ReservedArray, RefusesElementsPastItsCapacity) {
    // The reservation is whole huge pages: its capacity in records is what
    // those hold, and not one more goes in.
    platform::ReservedArray<Record> records(10);
    const size_t fit = platform::ReservedBlock::kHugePage / sizeof(Record);
    for (size_t i = 0; i < fit; ++i)
        ASSERT_TRUE(records.push_back({1.0, int32_t(i)})) << i;
    EXPECT_FALSE(records.push_back({2.0, -1}));
    EXPECT_EQ(fit, records.size());
    EXPECT_EQ(int32_t(fit - 1), records.back().index);
}

TEST(ReservedArray, AppendsCopiesAllOrNothing) {
    // Runs of copies up to the capacity (whole huge pages), across the
    // first page's end; a run that does not fit adds none of itself.
    platform::ReservedArray<Record> records(10);
    const size_t fit = platform::ReservedBlock::kHugePage / sizeof(Record);
    ASSERT_TRUE(records.push_back({1.0, 1}));
    ASSERT_TRUE(records.append(fit - 4, {2.0, 2}));
    EXPECT_EQ(fit - 3, records.size());
    EXPECT_EQ(1, records[0].index);
    EXPECT_EQ(2, records[1].index);
    EXPECT_EQ(2.0, records.back().value);
    EXPECT_FALSE(records.append(4, {3.0, 3}));
    EXPECT_EQ(fit - 3, records.size());
    EXPECT_TRUE(records.append(0, {3.0, 3}));
    ASSERT_TRUE(records.append(3, {4.0, 4}));
    EXPECT_EQ(fit, records.size());
    EXPECT_EQ(2, records[fit - 4].index);
    EXPECT_EQ(4, records[fit - 3].index);
    EXPECT_EQ(4, records.back().index);
    EXPECT_FALSE(records.append(1, {5.0, 5}));
    EXPECT_FALSE(records.append(size_t(-1), {5.0, 5}));
    EXPECT_EQ(fit, records.size());
}

TEST(ReservedArray, SmallPagesMakeResidentOnlyWhatIsFilled) {
    // 100 KB of records at the start of a huge page's worth of room: with
    // small pages only the run of pages they reach becomes resident, where
    // one huge page would make all 2 MiB so.
    platform::ReservedArray<Record> records(platform::ReservedBlock::kHugePage / sizeof(Record),
                                            platform::ReservedBlock::Pages::SmallFirst);
    constexpr size_t kFilled = 100 * 1024;
    for (size_t i = 0; i < kFilled / sizeof(Record); ++i)
        ASSERT_TRUE(records.push_back({1.0, int32_t(i)})) << i;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(platform::ReservedBlock::kHugePage / page);
    ASSERT_EQ(0, mincore(records.begin(), platform::ReservedBlock::kHugePage, resident.data()));
    size_t residentPages = 0;
    for (unsigned char r : resident)
        residentPages += r & 1;
    EXPECT_GE(residentPages, kFilled / page);
    EXPECT_LE(residentPages, platform::ReservedBlock::kPopulateStep / page);
}

} // namespace
