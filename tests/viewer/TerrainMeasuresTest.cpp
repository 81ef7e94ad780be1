/*
 * Checks ground measurements first as bare functions, then through the viewer's terrain facade.
 * The first three tests need no window: lambdas or plain corner lists stand in for the ground, so
 * each expected value follows from geometry. The last test needs a started viewer and a second
 * window to see which calls are refused. Positions are passed in degrees, while the height lookup
 * receives radians.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "viewer/TerrainMeasures.h"
#include "viewer/TerrainViewer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kR = CCoordSystem::kEarthRadius;

// Ground falling 1 m per metre eastwards from the given longitude (radians).
GroundHeightLookup EastFacingSlope(double longitude0) {
    // Radius times cos(latitude) turns the longitude difference into metres along the parallel, so
    // the fall is 45 degrees at any latitude.
    return [longitude0](double longitude, double latitude) {
        return -(longitude - longitude0) * kR * std::cos(latitude);
    };
}

TEST(TerrainMeasures, SlopeAndAspect) {
    const struct {
        const char *name;
        double latitude;
        GroundHeightLookup ground;
        double slope, aspect;
    } cases[] = {
        {"flat", 0.0, [](double, double) { return 12.0; }, 0.0, 0.0},
        {"east-facing at the equator", 0.0, EastFacingSlope(10.0 * kPi / 180.0), 45.0, 90.0},
        // Two metres east are twice as many degrees of longitude at 60 N.
        {"east-facing at 60 N", 60.0, EastFacingSlope(10.0 * kPi / 180.0), 45.0, 90.0},
    };
    for (const auto &c : cases) {
        // Starting at -1, outside the expected results, shows that both outputs were written, even
        // for flat ground where both become 0.
        double slope = -1.0, aspect = -1.0;
        TerrainMeasures::SlopeAndAspect(10.0, c.latitude, c.ground, slope, aspect);
        EXPECT_NEAR(c.slope, slope, 0.5) << c.name;
        EXPECT_EQ(c.aspect, aspect) << c.name;
    }
}

TEST(TerrainMeasures, GroundDistanceKeepsItsStepsBetweenTenAndOneHundred) {
    int samples = 0;
    const GroundHeightLookup sphere = [&](double, double) {
        ++samples;
        return 0.0;
    };
    // 5 steps are raised to 10 and 500 cut to 100. The sample count proves it, since n segments
    // need n + 1 heights.
    const struct { int steps, segments; } cases[] = {{5, 10}, {10, 10}, {40, 40}, {500, 100}};
    for (const auto &c : cases) {
        samples = 0;
        // The path spans 90 degrees, so each of n chords measures 2R sin(pi/4/n). Even 100 chords
        // fall about 1e-5 short of the arc, ten times the tolerance, so the arc length would not
        // pass.
        const double length = TerrainMeasures::GroundDistance(0.0, 0.0, 90.0, 0.0, c.steps, sphere);
        // Chords of a quarter circle.
        const double expected = c.segments * 2.0 * kR * std::sin(kPi / 4.0 / c.segments);
        EXPECT_NEAR(expected, length, 1e-6 * expected) << c.steps;
        EXPECT_EQ(c.segments + 1, samples) << c.steps;
    }
}

TEST(TerrainMeasures, RingAreaInTheTangentPlane) {
    const double side = 0.01; // degrees
    auto square = [&](double latitude) {
        return std::vector<kmt::Vector2D>{
            {0.0, latitude}, {side, latitude}, {side, latitude + side}, {0.0, latitude + side}};
    };
    const double metres = side * kPi / 180.0 * kR;
    EXPECT_NEAR(metres * metres, TerrainMeasures::SphereRingArea(square(0.0)), 1.0);
    // A degree of longitude shrinks with the cosine of latitude, taken here at the square's
    // middle, 60.005, which leaves about half the equator's area.
    EXPECT_NEAR(metres * metres * std::cos((60.0 + side / 2.0) * kPi / 180.0),
                TerrainMeasures::SphereRingArea(square(60.0)), 10.0);
    // This corner order makes two sides cross, and the expected area is exactly 0, as for a ring
    // of two points.
    const std::vector<kmt::Vector2D> bowTie{{0.0, 0.0}, {side, side}, {side, 0.0}, {0.0, side}};
    EXPECT_EQ(0.0, TerrainMeasures::SphereRingArea(bowTie));
    EXPECT_EQ(0.0, TerrainMeasures::SphereRingArea({{0.0, 0.0}, {side, 0.0}}));
}

TEST(TerrainFacade, SwitchesAndMeasurementsOfTheCurrentWindow) {
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    const HWND other = test::MakeOffScreenWindow();
    double opacity = 0.0;
    EXPECT_FALSE(terrain.SetOpacity(1.0)) << "no current window";
    {
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start());
        // A refused value must leave the opacity at 1, which the next read confirms.
        EXPECT_FALSE(terrain.SetOpacity(0.05));
        ASSERT_TRUE(terrain.GetOpacity(opacity));
        EXPECT_EQ(1.0, opacity);
        EXPECT_TRUE(terrain.SetOpacity(0.5));
        EXPECT_TRUE(terrain.GetOpacity(opacity));
        EXPECT_EQ(0.5, opacity);
        EXPECT_TRUE(terrain.SetOpacity(1.0));
        EXPECT_EQ(1, terrain.GetCS());

        double slope = -1.0, aspect = -1.0;
        EXPECT_FALSE(terrain.GetSlope(other, 10.0, 60.0, slope, aspect));
        // A refused window leaves the caller's variable untouched.
        EXPECT_EQ(-1.0, slope);
        ASSERT_TRUE(terrain.GetSlope(viewer.hWnd, 10.0, 60.0, slope, aspect));
        EXPECT_EQ(0.0, slope);
        EXPECT_EQ(0.0, terrain.GetGroundDistance(other, 0.0, 0.0, 1.0, 0.0, 10));
        // Ten chords over one degree fall only about 1.4 cm short of the arc, well within the
        // metre allowed.
        EXPECT_NEAR(1.0 * kPi / 180.0 * kR,
                    terrain.GetGroundDistance(viewer.hWnd, 0.0, 0.0, 1.0, 0.0, 10), 1.0);
        std::vector<kmt::Vector2D> bowTie{{0.0, 0.0}, {1.0, 1.0}, {1.0, 0.0}, {0.0, 1.0}};
        bool unused = false;
        EXPECT_EQ(0.0, terrain.GetArea(viewer.hWnd, bowTie, unused));
    }
    platform::DestroyHostWindow(other);
}

} // namespace
