/*
 * Checks the axis-aligned box from its empty state through growing, merging and measuring to ray
 * hits. The tests rest on one rule: an empty box holds its limits inverted, minimum at the largest
 * float and maximum at its negative, so that Combine needs no special case for it.
 */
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

// The box stores floats while the expected corners are doubles, so they are narrowed first and
// then compared exactly.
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
    // The memcpy below reads the box as six bare floats, the three minima first, so padding or
    // another member would break it.
    static_assert(sizeof(CBoundingBox) == 6 * sizeof(float));
    CBoundingBox b;
    uint32_t bits[6];
    std::memcpy(bits, &b, sizeof bits);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bits[i], 0x7F7FFFFFu);
        EXPECT_EQ(bits[3 + i], 0xFF7FFFFFu);
    }
    // Each coordinate is below the inverted minimum and above the inverted maximum, so a single
    // point becomes both corners.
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
        // Half the longest side, not half the diagonal: the first case has sides 4, 2 and 10,
        // giving 5.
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
    // The second argument is half the side: 1 - 0.5 = 0.5 up to 1 + 0.5 = 1.5 in x.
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

TEST(CBoundingBox, HitTest) {
    const CBoundingBox b = Box({0, 0, 0}, {4, 2, 10});
    struct Case {
        const char *name;
        kmt::Ray ray;
        bool hit;
        // Counted in lengths of the ray's direction, which is not normalised: from z = -5 with
        // direction 10 the face at z = 0 is met at 5 / 10 = 0.5. From inside, the entry face lies
        // behind the start, so the distance is negative.
        float distance;
    };
    const Case cases[] = {
        {"towards the centre", {{-3, 1, 5}, {1, 0, 0}}, true, 3},
        {"towards the centre, long direction", {{2, 1, -5}, {0, 0, 10}}, true, 0.5f},
        {"from inside", {{2, 1, 5}, {0, 1, 0}}, true, -1},
        {"parallel beside", {{-3, 2.5, 5}, {1, 0, 0}}, false, 0},
        {"parallel on a face", {{-3, 2, 5}, {1, 0, 0}}, true, 3},
        {"pointing away", {{-3, 1, 5}, {-1, 0, 0}}, false, 0},
        {"tiny direction component is parallel", {{-3, 2.5, 5}, {1, 1e-21, 0}}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A value no case expects, showing that a miss leaves the caller's distance untouched.
        float distance = 99;
        EXPECT_EQ(b.HitTest(c.ray, distance), c.hit);
        EXPECT_FLOAT_EQ(distance, c.hit ? c.distance : 99.0f);
    }
}
