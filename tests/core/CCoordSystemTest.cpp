/*
 * Checks conversions between source coordinates, which are either degrees or a projected system,
 * and world positions on a sphere around the origin. Points are converted in place, and
 * CCoordSystem picks the source system by a current code shared by all callers. Tests that change
 * this code therefore set it back to 1, the geographic system, before they end. Known positions
 * come first, then round trips, accuracy against a finer reference, and agreement of the array
 * forms with the single-point forms. Two checks of size and memory helpers close the set.
 */
#include "core/CCoordSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/MathConstants.h"
#include "core/ProjectedCoordinates.h"
#include "support/ProjectedSystems.h"

namespace {

using kmt::Vector3D;
const double R = CCoordSystem::kEarthRadius;

void ExpectNear(const Vector3D &actual, const Vector3D &expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(CCoordSystemTest, GeographicSourceToWorldCases) {
    // The cases below hold only in the geographic system, so a code left over from another test
    // has to stop this one at once.
    ASSERT_EQ(CCoordSystem::GetCurrentCode(), 1u);
    struct Case {
        Vector3D source; // longitude, latitude (degrees), altitude (m)
        Vector3D world;
    };
    const double s45 = std::sqrt(0.5);
    // Altitude adds to the radius; x points to longitude 0, y to 90 degrees east and z to the
    // north pole. At latitude 45 and altitude 10, both x and z are (R + 10) * sqrt(0.5).
    const Case cases[] = {
        {{0, 0, 0}, {R, 0, 0}},
        {{90, 0, 0}, {0, R, 0}},
        {{0, 90, 1000}, {0, 0, R + 1000}},
        {{180, 0, 0}, {-R, 0, 0}},
        {{-90, 0, -100}, {0, -(R - 100), 0}},
        {{0, -90, 0}, {0, 0, -R}},
        {{45, 0, 0}, {R * s45, R * s45, 0}},
        {{0, 45, 10}, {(R + 10) * s45, 0, (R + 10) * s45}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.x << ", " << c.source.y << ", " << c.source.z);
        Vector3D p = c.source;
        CCoordSystem::SourceToWorld(p);
        ExpectNear(p, c.world, 1e-6);
    }
}

TEST(CCoordSystemTest, GeographicRoundTripsOnRandomPoints) {
    std::mt19937 rng(4711);
    // Latitudes keep away from the poles, where all meridians meet and a tiny change in world
    // position swings the longitude far beyond the tolerance used below.
    std::uniform_real_distribution<double> lon(-179.999, 180.0), lat(-89.9, 89.9),
        alt(-10000.0, 100000.0), unit(-1.0, 1.0);
    std::vector<Vector3D> batch;
    for (int i = 0; i < 1000; ++i) {
        const Vector3D source(lon(rng), lat(rng), alt(rng));
        Vector3D p = source;
        CCoordSystem::SourceToWorld(p);
        batch.push_back(source);
        const Vector3D world = p;
        CCoordSystem::WorldToSource(p);
        EXPECT_NEAR(p.x, source.x, 1e-9);
        EXPECT_NEAR(p.y, source.y, 1e-9);
        EXPECT_NEAR(p.z, source.z, 1e-6);
        CCoordSystem::SourceToWorld(p);
        ExpectNear(p, world, 1e-6);

        // And from an arbitrary world point.
        Vector3D w(unit(rng) * 2 * R, unit(rng) * 2 * R, unit(rng) * 2 * R);
        // Such points lie anywhere in a cube reaching 2R along each axis, so many are deep inside
        // the sphere or far above it, and altitudes may fall to nearly -R.
        const Vector3D original = w;
        CCoordSystem::WorldToSource(w);
        EXPECT_GT(w.x, -180.0 - 1e-12);
        EXPECT_LE(w.x, 180.0);
        CCoordSystem::SourceToWorld(w);
        ExpectNear(w, original, 1e-6);
    }
    // The vector form converts every element as the single form does.
    std::vector<Vector3D> converted = batch;
    // Compared with EXPECT_EQ, not within a tolerance, so the vector form must round exactly as
    // the single form does.
    CCoordSystem::SourceToWorld(converted);
    for (size_t i = 0; i < batch.size(); ++i) {
        Vector3D single = batch[i];
        CCoordSystem::SourceToWorld(single);
        EXPECT_EQ(converted[i], single);
    }
}

TEST(CCoordSystemTest, GeodeticConversionsAtThePoleAndTheOrigin) {
    // Geodetic results use another order and unit than source points: x is the altitude, y the
    // latitude and z the longitude, both angles in radians.
    Vector3D pole(0, 0, R);
    WorldToGeodetic(pole);
    EXPECT_NEAR(pole.x, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(pole.y, kmt::math::kHalfPi);

    Vector3D origin;
    WorldToGeodetic(origin);
    // The centre has no direction, so both angles are expected to be 0 and the altitude -R; going
    // back, the radius R + -R is 0 again.
    EXPECT_EQ(origin, Vector3D(-R, 0, 0));
    GeodeticToWorld(origin);
    ExpectNear(origin, Vector3D(0, 0, 0), 1e-9);
}

// Latitude and longitude come from our own arc tangent: within a few ulps of
// an extended-precision reference everywhere, at the axes, the diagonals,
// the poles and far from the earth as well.
TEST(CCoordSystemTest, WorldToGeodeticAnglesAreExactToAFewUlps) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), scale(-3.0, 8.0);
    // Picked by hand for the places where an arc tangent switches branch: both ends of each axis,
    // equal components, a negative zero and values close to zero.
    std::vector<Vector3D> points = {{R, 0, 0},    {-R, 0, 0},       {0, R, 0},
                                    {0, -R, 0},   {0, 0, R},        {0, 0, -R},
                                    {R, R, 0},    {-R, R, R},       {1e-300, -1e-300, 5},
                                    {R, -0.0, 0}, {-R, 1e-9, -1e-9}};
    for (int i = 0; i < 100000; ++i) {
        // The exponent is drawn evenly, so sizes from a thousandth to a hundred million are all
        // well covered; drawing the size itself would leave hardly any small ones.
        const double s = std::pow(10.0, scale(rng));
        points.emplace_back(unit(rng) * s, unit(rng) * s, unit(rng) * s);
    }
    for (const Vector3D &p : points) {
        Vector3D g = p;
        WorldToGeodetic(g);
        const long double x = p.x, y = p.y, z = p.z;
        const long double lon = std::atan2(y, x);
        const long double lat = std::atan2(z, std::sqrt(x * x + y * y));
        // Two ulps of the angle's own size, and of pi near pi.
        EXPECT_LE(std::abs(g.z - lon), 4.5e-16 * std::max(1.0L, std::abs(lon)))
            << p.x << " " << p.y << " " << p.z;
        // The factor never drops below 1, so angles under one radian share the fixed bound
        // 4.5e-16, while one of 3 radians may be off by 1.35e-15.
        EXPECT_LE(std::abs(g.y - lat), 4.5e-16 * std::max(1.0L, std::abs(lat)))
            << p.x << " " << p.y << " " << p.z;
    }
}

TEST(CCoordSystemTest, ProjectedCurrentSystemAppliesToTheNextConversion) {
    const uint32_t code = 90;
    ASSERT_TRUE(CreatePCS(code, test::kUtm50NWkt));
    // SetCurrentCode returns the code it replaces, hence 1 here, and the calls further down return
    // the code set just before them.
    EXPECT_EQ(CCoordSystem::SetCurrentCode(code), 1u);
    EXPECT_EQ(CCoordSystem::GetCurrentCode(), code);

    // Easting 500000 is the central meridian of UTM zone 50, 117 degrees east, and northing 0 is
    // the equator, so the world position can be worked out by hand with z = 0. The third value
    // stays an altitude in metres.
    Vector3D p(500000, 0, 250);
    CCoordSystem::SourceToWorld(p);
    const double lon = 117 * kmt::math::kDegToRad;
    ExpectNear(p, Vector3D((R + 250) * std::cos(lon), (R + 250) * std::sin(lon), 0), 1e-6);
    CCoordSystem::WorldToSource(p);
    ExpectNear(p, Vector3D(500000, 0, 250), 1e-6);

    // An unregistered system cannot place the point: the engine's "no position".
    EXPECT_EQ(CCoordSystem::SetCurrentCode(code + 1), code);
    Vector3D lost(500000, 0, 250);
    CCoordSystem::SourceToWorld(lost);
    EXPECT_EQ(lost, Vector3D(0, 0, 0));
    Vector3D world(R, 0, 0);
    EXPECT_FALSE(WorldToProjected(world, code + 1));

    // Back to geographic before the projected systems are released, as the code outlives this
    // test.
    EXPECT_EQ(CCoordSystem::SetCurrentCode(1), code + 1);
    Vector3D geographic(90, 0, 0);
    CCoordSystem::SourceToWorld(geographic);
    ExpectNear(geographic, Vector3D(0, R, 0), 1e-6);
    ReleasePCS();
}

// The array forms give exactly the single-point results, in the geographic
// system (angles the fast path serves, huge ones it hands on, values that are
// not finite, a block boundary) and in a projected one.
TEST(CCoordSystemTest, ArrayFormsEqualTheSinglePointForms) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), alt(-500, 9000);
    std::vector<Vector3D> source;
    for (int i = 0; i < 1000; ++i)
        source.emplace_back(lon(rng), lat(rng), alt(rng));
    source[300] = Vector3D(1e9, 45, 0); // beyond the reduced range
    source[301] = Vector3D(std::nan(""), 10, 0);
    source[302] = Vector3D(10, INFINITY, 0);
    // Not-a-number is unequal even to itself, so such results are matched by isnan; the others
    // must be equal to the last bit.
    auto expectSame = [](const std::vector<Vector3D> &array, const std::vector<Vector3D> &single) {
        ASSERT_EQ(array.size(), single.size());
        for (size_t i = 0; i < array.size(); ++i) {
            SCOPED_TRACE(i);
            for (int axis = 0; axis < 3; ++axis) {
                const double a = axis == 0 ? array[i].x : axis == 1 ? array[i].y : array[i].z;
                const double b = axis == 0 ? single[i].x : axis == 1 ? single[i].y : single[i].z;
                if (std::isnan(b))
                    EXPECT_TRUE(std::isnan(a));
                else
                    EXPECT_EQ(a, b);
            }
        }
    };
    // Converts one input both ways, as an array and point by point, and returns the array so that
    // the result can feed the reverse conversion.
    auto convertBoth = [&](const std::vector<Vector3D> &input, bool toWorld) {
        std::vector<Vector3D> array = input, single = input;
        if (toWorld)
            CCoordSystem::SourceToWorld(array);
        else
            CCoordSystem::WorldToSource(array);
        for (Vector3D &p : single)
            toWorld ? CCoordSystem::SourceToWorld(p) : CCoordSystem::WorldToSource(p);
        expectSame(array, single);
        return array;
    };
    const std::vector<Vector3D> world = convertBoth(source, true);
    // The odd entries 300 to 302 go through here too, in the form the first conversion gave them.
    convertBoth(world, false);

    const uint32_t code = 91;
    ASSERT_TRUE(CreatePCS(code, test::kUtm50NWkt));
    CCoordSystem::SetCurrentCode(code);
    std::vector<Vector3D> projected;
    for (int i = 0; i < 50; ++i)
        projected.emplace_back(400000 + 2000 * i, 4000000 - 1000 * i, i);
    // Runs to world and back again, so both directions are compared in the projected system as
    // well.
    convertBoth(convertBoth(projected, true), false);
    CCoordSystem::SetCurrentCode(1);
    ReleasePCS();
}

TEST(CCoordSystemTest, PowerOfTwoSizes) {
    struct Case {
        uint32_t width, height;
        bool nonPowerOfTwo;
    };
    // Zero counts as no power of two, although the usual test v & (v - 1) would let it through.
    // 0x80000000 is the highest power that fits 32 bits, and one unsuitable side is enough to make
    // the pair true.
    const Case cases[] = {
        {1, 1, false},    {256, 1024, false},      {0, 256, true},         {300, 256, true},
        {256, 300, true}, {0x80000000u, 2, false}, {0xFFFFFFFFu, 1, true}, {3, 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNonPowerOfTwo(c.width, c.height), c.nonPowerOfTwo)
            << c.width << " x " << c.height;
}

TEST(CCoordSystemTest, AddressSpaceSurveyIsConsistent) {
    uint64_t totalFree = 0, reserved = 0, image = 0, mapped = 0, privateBytes = 0;
    const uint64_t largest =
        GetVirtualMemoryStatus(totalFree, reserved, image, mapped, privateBytes);
    EXPECT_GT(largest, 0u);
    // The largest free block is itself part of the free total, so it cannot exceed it.
    EXPECT_LE(largest, totalFree);
    // More than 4 GiB cannot be held in 32 bits, so a count cut to that width would fail here.
    EXPECT_GT(totalFree, uint64_t{1} << 32) << "64-bit counts";
    EXPECT_GT(image, 0u);
    EXPECT_GT(privateBytes, 0u);
}

} // namespace
