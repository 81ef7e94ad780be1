// Where a terrain video's projector meets the ground, and what its footprint
// leaves in a tile of the terrain overlays.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "models/CTerrainVideo.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr double kDegree = M_PI / 180.0;

struct Case {
    std::string name;
    double altitude;        // of the projector, metres
    double pitch;           // degrees, negative looks down
    double terrainAltitude; // the ground under it, metres
    double tileDegrees;     // side of the tile round (10 E, 10 N)
    int expectedItems;
};

TEST(TerrainVideoFootprint, TheFootprintMarksTheTilesUnderTheProjector) {
    for (const Case &c : {
             Case{"straight down from 100 km, a tile of a degree", 1.0e5, -90.0, 0.0, 1.0, 1},
             Case{"the same footprint is under 5 pixels of a 45 degree tile", 1.0e5, -90.0, 0.0,
                  45.0, 0},
             Case{"a projector under the ground leaves no footprint", 1.0e5, -90.0, 1.5e5, 1.0,
                  0},
             Case{"a tile beside the footprint gets nothing", 1.0e5, -90.0, 0.0, -1.0, 0},
         }) {
        SCOPED_TRACE(c.name);
        CTerrainVideo video;
        video.SetTerrainAltitude(c.terrainAltitude);
        video.SetPosition(10.0, 10.0, c.altitude, 0.0, c.pitch, 0.0, 0);
        video.UpdateRenderData();
        // A negative side: the tile of that size east of the footprint.
        const double side = std::fabs(c.tileDegrees) * kDegree;
        const double west = c.tileDegrees > 0.0 ? 10.0 * kDegree - side / 2 : 11.0 * kDegree;
        GeoRect rect{west, west + side, 10.0 * kDegree - side / 2, 10.0 * kDegree + side / 2};
        COverlayRender canvas(256);
        canvas.SetTile(rect, 10);
        COverlayBufferObject items;
        if (video.Cull(&rect))
            video.OnDrawOverlay(canvas, items);
        ASSERT_EQ(size_t(c.expectedItems), items.GetItems().size());
        if (c.expectedItems == 0)
            continue;
        const OverlayDrawItem &item = items.GetItems()[0];
        EXPECT_EQ(uint32_t(OverlayDrawItem::kFill), item.kind);
        EXPECT_EQ(0x02FFFFFFu, item.secondColor);
        EXPECT_EQ(video.GetID(), item.ownerId);
        // The ring round the tile's centre (128, 128): its corners lie
        // about 0.45 degrees east or west and north or south of it.
        ASSERT_GE(item.points.size(), 4u);
        for (const kmt::Vector2D &p : item.points)
            EXPECT_NEAR(163.0, std::hypot(p.x - 128.0, p.y - 128.0), 10.0);
    }
}

TEST(TerrainVideoFootprint, TheFarPlaneReachesTheHorizonOrTwoKilometresUnderSeaLevel) {
    constexpr double kInnerRadius = kEarthRadius - 1000.0;
    const struct {
        const char *name;
        double altitude, pitch, ground;
        double far; // expected
        bool upperCornerAboveTheGround;
    } cases[] = {
        // The corners meet the ground near by: the far plane still reaches
        // 2000 m under sea level below the apex.
        {"300 m straight down", 300.0, -90.0, 0.0, 300.0 + 2000.0, false},
        // Looking level from 100 km the upper corners pass over the ground
        // and end at the horizon of the globe's sphere...
        {"level over ground at sea level", 1.0e5, 0.0, 0.0,
         std::sqrt(std::pow(kEarthRadius + 1.0e5, 2) - kEarthRadius * kEarthRadius), true},
        // ... or, over ground below sea level, of the sphere 1000 m inside it.
        {"level over ground below sea level", 1.0e5, 0.0, -50.0,
         std::sqrt(std::pow(kEarthRadius + 1.0e5, 2) - kInnerRadius * kInnerRadius), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CTerrainVideo video;
        video.SetTerrainAltitude(c.ground);
        video.SetPosition(10.0, 10.0, c.altitude, 0.0, c.pitch, 0.0, 0);
        video.UpdateRenderData();
        EXPECT_NEAR(c.far, video.GetFarDistance(), 1.0);
        // The first corner looks up and to the left.
        const kmt::Vector3D end = video.GetGroundPoint(0);
        if (c.upperCornerAboveTheGround)
            EXPECT_GT(end.Length(), kEarthRadius + c.altitude);
        else
            EXPECT_NEAR(kEarthRadius + c.ground, end.Length(), 1e-3);
    }
}

} // namespace
