// A clamped circle draped on the terrain through whole frames: the render
// thread's terrain pass asks for the tiles, the loader thread composes the
// circle into them, the frame draws them, and the terrain's overlay pick
// finds the circle through the tile the frame drew, and only there.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DrapedTerrainWindow.h"

namespace {

using test::ClampedCircle;
using test::DrapedTerrainWindow;
using test::OnGround;
using test::Rgba;
using test::TerrainCamera;

constexpr double kLon = 10.546875, kLat = 44.296875;
constexpr double kRadius = 20000.0;
constexpr double R = CRenderablePrimitive::kEarthRadius;
const Rgba kWorld{128, 64, 128, 255};
const Rgba kRed{255, 0, 0, 255};

// A point `metres` east and north of the circle's centre.
kmt::Vector3D Offset(double eastMetres, double northMetres) {
    const double lat = kLat + northMetres / R * 180.0 / M_PI;
    const double lon = kLon + eastMetres / (R * std::cos(kLat * M_PI / 180.0)) * 180.0 / M_PI;
    return OnGround(lon, lat);
}

bool Near(const Rgba &a, const Rgba &b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 2)
            return false;
    return true;
}

class OverlayFramePickTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window.IsValid()); }
    void TearDown() override { circle.RemoveFromOverlay(window); }

    DrapedTerrainWindow window{256, kWorld};
    ClampedCircle circle{kLon, kLat, kRadius, 0x0000FF};
    // 200 km above the centre, looking straight down: the circle spans about
    // a quarter of the window.
    const TerrainCamera camera = TerrainCamera::Above(kLon, kLat, 200000.0);
};

TEST_F(OverlayFramePickTest, TheDrawnTilePicksTheCircleUnderItsPixelsOnly) {
    // Before any frame drew a tile carrying it, nothing is picked.
    circle.AddToOverlay(window);
    EXPECT_TRUE(window.Pick(camera, OnGround(kLon, kLat)).empty());

    ASSERT_TRUE(window.DrawUntilSettled(camera));
    struct Case {
        const char *name;
        double east, north; // metres from the centre
        bool inside;
    } cases[] = {
        {"centre", 0, 0, true},
        {"15 km north", 0, 15000, true},
        {"15 km west", -15000, 0, true},
        {"40 km east", 40000, 0, false},
        {"30 km south", 0, -30000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const kmt::Vector3D point = Offset(c.east, c.north);
        const Rgba pixel = window.PixelAt(camera, point);
        EXPECT_TRUE(Near(pixel, c.inside ? kRed : kWorld))
            << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
        const std::vector<std::string> ids = window.Pick(camera, point);
        if (c.inside) {
            // One id for each of the pixels sampled around the hit.
            ASSERT_FALSE(ids.empty());
            for (const std::string &id : ids)
                EXPECT_EQ(id, circle.GetID());
        } else {
            EXPECT_TRUE(ids.empty());
        }
    }
}

TEST_F(OverlayFramePickTest, ARemovedCircleLeavesTheFrameAndThePick) {
    circle.AddToOverlay(window);
    ASSERT_TRUE(window.DrawUntilSettled(camera));
    const kmt::Vector3D centre = OnGround(kLon, kLat);
    ASSERT_TRUE(Near(window.PixelAt(camera, centre), kRed));

    // Leaving the overlay asks for its tiles again: the terrain is not
    // settled until they are composed and drawn without it.
    circle.RemoveFromOverlay(window);
    window.DrawFrame(camera);
    EXPECT_FALSE(window.Terrain().IsSettled());
    ASSERT_TRUE(window.DrawUntilSettled(camera));
    EXPECT_TRUE(Near(window.PixelAt(camera, centre), kWorld));
    EXPECT_TRUE(window.Pick(camera, centre).empty());
}

} // namespace
