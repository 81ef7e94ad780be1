#include "core/RandomSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// The effects divide by 32767: every draw stays in 0..32767 and both ends
// are reached, so unit values cover [0, 1] and never leave it.
TEST(RandomSource, DrawsCoverTheWholeFifteenBitRangeAndNoMore) {
    RandomSource::Seed(1);
    int32_t lowest = RandomSource::kMax, highest = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const int32_t value = RandomSource::Next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, RandomSource::kMax);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, RandomSource::kMax);
    for (int i = 0; i < 1000; ++i) {
        const double signedValue = RandomSource::Signed();
        ASSERT_GE(signedValue, -1.0);
        ASSERT_LE(signedValue, 1.0);
    }
}

// Each render thread has its own sequence: a seed on one thread neither
// reads nor moves another thread's draws.
TEST(RandomSource, EachThreadDrawsItsOwnSequence) {
    auto sequence = [] {
        RandomSource::Seed(42);
        std::vector<int32_t> values;
        for (int i = 0; i < 100; ++i)
            values.push_back(RandomSource::Next());
        return values;
    };
    const std::vector<int32_t> here = sequence();
    std::vector<int32_t> there;
    std::thread other([&] { there = sequence(); });
    other.join();
    EXPECT_EQ(here, there);
}

} // namespace
