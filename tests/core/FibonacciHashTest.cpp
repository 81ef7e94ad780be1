#include "core/FibonacciHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Positions of round values (whole units, halves, two decimals: map
// coordinates often are) spread over a table as random ones do: a table
// twice their number takes most of them in a slot of their own.
TEST(FibonacciHash, RoundCoordinatesSpreadOverTheTable) {
    const struct Case {
        const char *name;
        double step;
    } cases[] = {{"whole units", 1.0}, {"halves", 0.5}, {"hundredths", 0.01}, {"thousands", 1000.0}};
    constexpr unsigned kBits = 15;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::set<size_t> slots;
        int positions = 0;
        for (int i = 0; i < 128; ++i)
            for (int j = 0; j < 128; ++j, ++positions)
                slots.insert(fibonaccihash::Slot(
                    fibonaccihash::PositionKey(2000.0 + i * c.step, -40.0 + j * c.step), kBits));
        // Random keys in 2^15 slots: about 79 % of 16,384 land alone.
        EXPECT_GT(slots.size(), positions * 7 / 10);
    }
}

TEST(FibonacciHash, NegativeZeroIsZero) {
    EXPECT_EQ(fibonaccihash::PositionKey(-0.0, 1.0), fibonaccihash::PositionKey(0.0, 1.0));
    EXPECT_EQ(fibonaccihash::PositionKey(1.0, -0.0), fibonaccihash::PositionKey(1.0, 0.0));
    EXPECT_NE(fibonaccihash::PositionKey(1.0, 2.0), fibonaccihash::PositionKey(2.0, 1.0));
    EXPECT_EQ(fibonaccihash::BitsOf(size_t{1} << 12), 12u);
}

} // namespace
