#include "core/ClampedCell.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Positions inside the grid keep their cell; everything else, NaN and the
// infinities among it, lands on the nearer end instead of reaching the
// conversion to int, whose result is undefined there.
TEST(ClampedCellTest, PositionsOutsideTheGridLandOnItsEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double t;
        int cells;
        int cell;
    };
    const Case cases[] = {
        {0.0, 64, 0},          {0.999, 64, 0},       {1.0, 64, 1},
        {62.5, 64, 62},        {63.0, 64, 63},       {63.999, 64, 63},
        {64.0, 64, 63},        {-0.5, 64, 0},        {-1e300, 64, 0},
        {1e300, 64, 63},       {DBL_MAX, 64, 63},    {3e9, 4096, 4095},
        {inf, 64, 63},         {-inf, 64, 0},        {nan, 64, 0},
        {-nan, 64, 0},         {DBL_TRUE_MIN, 64, 0}, {0.5, 1, 0},
        {inf, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << ", " << c.cells << " cells");
        EXPECT_EQ(c.cell, ClampedCell(c.t, c.cells));
    }
}

} // namespace
