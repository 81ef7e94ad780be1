#include "viewer/SunLight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/RenderSettings.h"

// The light that follows the camera stays 0.167 pi away from the eye's
// direction wherever the eye is (the second turn is about that direction).
TEST(SunLight, FollowingLightKeepsItsSlantFromTheEye) {
    g_renderSettings = RenderSettings{};
    const kmt::Vector3D eyes[] = {{7e6, 0, 0}, {0, -9e6, 1e6}, {3e6, 4e6, 5e6}, {-2e6, 1e5, -8e6}};
    for (const kmt::Vector3D &eye : eyes) {
        const kmt::Vector3D sun = ComputeSunDirection(eye);
        kmt::Vector3D v = eye;
        v.Normalize();
        EXPECT_NEAR(1.0, sun.Length(), 1e-12);
        EXPECT_NEAR(0.167 * M_PI, std::acos(sun.Dot(v)), 1e-9);
    }
}

TEST(SunLight, FixedPlaceOfModeTwo) {
    g_renderSettings = RenderSettings{};
    g_renderSettings.sunMode = 2;
    const struct {
        double lat, lon;
        kmt::Vector3D expected;
    } cases[] = {{90, 123, {0, 0, 1}}, {0, 0, {1, 0, 0}}, {0, 90, {0, 1, 0}}, {-90, 0, {0, 0, -1}}};
    for (const auto &c : cases) {
        g_renderSettings.sunLatitude = c.lat;
        g_renderSettings.sunLongitude = c.lon;
        const kmt::Vector3D sun = ComputeSunDirection({7e6, 0, 0});
        EXPECT_NEAR(c.expected.x, sun.x, 1e-12) << c.lat << "," << c.lon;
        EXPECT_NEAR(c.expected.y, sun.y, 1e-12);
        EXPECT_NEAR(c.expected.z, sun.z, 1e-12);
    }
    g_renderSettings = RenderSettings{};
}

// Mode 1 lights the globe from the sun of the date and time setting: on 22
// June at 12:00 UTC over longitude 0 at the solstice declination (less the
// half day the linear model has moved on since midnight).
TEST(SunLight, DateAndTimeOfModeOne) {
    g_renderSettings = RenderSettings{};
    g_renderSettings.sunMode = 1;
    g_renderSettings.sunTime = int64_t(1782129600); // 2026-06-22 12:00:00 UTC
    const kmt::Vector3D sun = ComputeSunDirection({7e6, 0, 0});
    EXPECT_NEAR(1.0, sun.Length(), 1e-12);
    EXPECT_NEAR(0.0, sun.y, 1e-9);
    const double halfDay = 2 * 23.433332 * 0.5 / 183.0; // 183 days to 22 December
    EXPECT_NEAR(23.433332 - halfDay, std::asin(sun.z) * 180 / M_PI, 1e-3);
    g_renderSettings = RenderSettings{};
}
