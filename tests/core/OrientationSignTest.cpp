#include "core/OrientationSign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kmt::Vector2D;

// The sign worked out in integers, for points whose coordinates are whole
// multiples of 2^-53 below 2^6: the products stay below 2^119.
int SignInIntegers(const Vector2D &a, const Vector2D &b, const Vector2D &c) {
    auto units = [](double v) { return static_cast<__int128>(std::ldexp(v, 53)); };
    const __int128 cross = (units(b.x) - units(a.x)) * (units(c.y) - units(a.y)) -
                           (units(b.y) - units(a.y)) * (units(c.x) - units(a.x));
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// Points a few units of the last place away from the line through (12, 12)
// and (24, 24): the doubles' cross product gets many of their sides wrong
// (Kettner's example); the sign must be exact for every one.
TEST(OrientationSignTest, NearlyCollinearPointsAgreeWithIntegers) {
    const Vector2D b{12, 12}, c{24, 24};
    int roundedWrong = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const Vector2D a{0.5 + std::ldexp(i, -53), 0.5 + std::ldexp(j, -53)};
            const int exact = SignInIntegers(a, b, c);
            ASSERT_EQ(OrientationSign(a, b, c), exact) << i << " " << j;
            ASSERT_EQ(OrientationSign(b, c, a), exact) << i << " " << j;
            const double rounded = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            roundedWrong += (rounded > 0 ? 1 : rounded < 0 ? -1 : 0) != exact;
        }
    EXPECT_GT(roundedWrong, 0); // the layout does reach past the doubles
}

// Collinear points and points just off the line at the ends of the double
// range, where products overflow or fall among subnormal numbers.
TEST(OrientationSignTest, ExtremeScales) {
    struct Case {
        std::string name;
        double scale;
    };
    const std::vector<Case> cases = {
        {"ones", 1}, {"huge", 0x1p1000}, {"tiny", 0x1p-1000}, {"subnormal", 0x1p-1070}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double s = c.scale;
        const Vector2D a{0, 0}, b{2 * s, 2 * s}, on{4 * s, 4 * s};
        EXPECT_EQ(OrientationSign(a, b, on), 0);
        EXPECT_EQ(OrientationSign(a, b, {4 * s, 5 * s}), 1);
        EXPECT_EQ(OrientationSign(a, b, {5 * s, 4 * s}), -1);
        EXPECT_EQ(OrientationSign(b, a, {5 * s, 4 * s}), 1);
    }
}

} // namespace
