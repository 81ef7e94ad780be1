#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "core/CBoundingBox.h"

using kmt::Vector3D;

namespace {

CBoundingBox Box(Vector3D lo, Vector3D hi) {
    CBoundingBox b;
    b.Combine(lo);
    b.Combine(hi);
    return b;
}

void ExpectBox(const CBoundingBox &b, Vector3D lo, Vector3D hi) {
    EXPECT_EQ(b.minX, float(lo.x));
    EXPECT_EQ(b.minY, float(lo.y));
    EXPECT_EQ(b.minZ, float(lo.z));
    EXPECT_EQ(b.maxX, float(hi.x));
    EXPECT_EQ(b.maxY, float(hi.y));
    EXPECT_EQ(b.maxZ, float(hi.z));
}

} // namespace

TEST(CBoundingBox, EmptyIsMaxFloatInvertedAndFirstPointSetsBoth) {
    static_assert(sizeof(CBoundingBox) == 6 * sizeof(float));
    CBoundingBox b;
    uint32_t bits[6];
    std::memcpy(bits, &b, sizeof bits);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bits[i], 0x7F7FFFFFu);
        EXPECT_EQ(bits[3 + i], 0xFF7FFFFFu);
    }
    b.Combine(Vector3D(1, 2, 3));
    ExpectBox(b, {1, 2, 3}, {1, 2, 3});
    EXPECT_EQ(b.Radius(), 0.0);
    b.MakeInvalid();
    EXPECT_EQ(b.minX, FLT_MAX);
    EXPECT_EQ(b.maxZ, -FLT_MAX);
}

TEST(CBoundingBox, CentreAndRadius) {
    struct Case {
        Vector3D lo, hi, centre;
        double radius;
    };
    const Case cases[] = {
        {{0, 0, 0}, {4, 2, 10}, {2, 1, 5}, 5.0},
        {{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 1.0},
        {{-3, 5, 0}, {1, 6, 0.5}, {-1, 5.5, 0.25}, 2.0},
    };
    for (const auto &c : cases) {
        const CBoundingBox b = Box(c.lo, c.hi);
        EXPECT_EQ(b.Center(), c.centre);
        EXPECT_EQ(b.CenterY(), c.centre.y);
        EXPECT_EQ(b.Radius(), c.radius);
    }
    const CBoundingBox cube({1, 2, 3}, 0.5);
    ExpectBox(cube, {0.5, 1.5, 2.5}, {1.5, 2.5, 3.5});
}

TEST(CBoundingBox, CombineWithEmptyBoxIsNeutral) {
    const CBoundingBox b = Box({0, 0, 0}, {4, 2, 10});
    CBoundingBox combined = b;
    combined.Combine(CBoundingBox());
    ExpectBox(combined, {0, 0, 0}, {4, 2, 10});
    CBoundingBox empty;
    empty.Combine(b);
    ExpectBox(empty, {0, 0, 0}, {4, 2, 10});
    CBoundingBox other = Box({-1, 1, 11}, {0.5, 3, 12});
    other.Combine(b);
    ExpectBox(other, {-1, 0, 0}, {4, 3, 12});
}
