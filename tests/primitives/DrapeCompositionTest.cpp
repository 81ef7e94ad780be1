// A clamped circle draped over the terrain end to end: the terrain manager
// composes the tiles it touches on the world image, as the terrain loader
// does, and picks find it where it was painted.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ClampedCircle.h"
#include "terrain/COverlayRender.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TerrainOverlayTile.h"
#include "terrain/TilePyramid.h"

namespace {

using kmt::Vector3D;
using Pixel = std::array<uint8_t, 4>;
using test::kDegree;
using test::R;
using test::TileAt;
// A clamped circle with an opaque red fill, rebuilt as the cull pass does.
using RedCircle = test::ClampedCircle;

// A terrain without a connected source over a world image of one colour.
class DrapeCompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_terrain.GetTileCache().SetUp());
        ASSERT_TRUE(m_terrain.GetOverlayManager().SetUp());
        std::vector<uint8_t> world(size_t(2048) * 1024 * 4);
        for (size_t i = 0; i < world.size(); i += 4) {
            world[i] = 128;
            world[i + 1] = 64;
            world[i + 2] = 128;
            world[i + 3] = 255;
        }
        m_terrain.SetBaseGlobeImage(world.data(), 2048, 1024);
    }
    void TearDown() override {
        for (const std::unique_ptr<RedCircle> &circle : m_circles)
            m_terrain.GetOverlayManager().RemoveDrawable(circle.get());
        m_terrain.Destroy();
    }
    // The fixture owns the draped circles, so that TearDown takes them out
    // of the overlays while they still exist.
    RedCircle &Drape(double longitude, double latitude, double radius) {
        m_circles.push_back(std::make_unique<RedCircle>(longitude, latitude, radius));
        m_terrain.GetOverlayManager().AddDrawable(m_circles.back().get());
        return *m_circles.back();
    }
    // The composed image of the tile, or null; the canvas keeps it until
    // the next tile.
    const uint8_t *Compose(int64_t tileId) {
        const uint8_t *image = nullptr;
        const float *heights = nullptr;
        uint8_t overlay = 0;
        m_terrain.BuildTileData(tileId, 1, 0, image, heights, overlay);
        return image;
    }
    // The pixel of the composed tile under a point (degrees).
    Pixel At(const uint8_t *image, int64_t tileId, double longitude, double latitude) {
        COverlayRender frame(256);
        frame.SetTile(tileId);
        double x = 0, y = 0;
        frame.WorldToPixel(longitude * kDegree, latitude * kDegree, x, y);
        const uint8_t *p = image + (size_t(255 - int(y)) * 256 + size_t(int(x))) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    CTerrainManager m_terrain;
    std::vector<std::unique_ptr<RedCircle>> m_circles;
};

const Pixel kRed{255, 0, 0, 255};
const Pixel kWorld{127, 63, 127, 255}; // the world image magnified onto the tile

TEST_F(DrapeCompositionTest, ACircleIsPaintedIntoTheTilesItCovers) {
    const double lon = 10.546875, lat = 44.296875;
    RedCircle &circle = Drape(lon, lat, 20000.0);

    const int64_t tile = tile_pyramid::MakeTileId(12, 5, 7, 0);
    ASSERT_EQ(tile, TileAt(lon, lat, 5));
    const uint8_t *image = Compose(tile);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kRed, At(image, tile, lon, lat));
    // 40 km east, outside the circle: the world image.
    const double east = lon + 40000.0 / (R * std::cos(lat * kDegree)) / kDegree;
    EXPECT_EQ(kWorld, At(image, tile, east, lat));

    // On the level-0 tile the circle is under 5 pixels: no fill.
    const int64_t root = TileAt(lon, lat, 0);
    image = Compose(root);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((Pixel{128, 64, 128, 255}), At(image, root, lon, lat));

    // The tile's record reports the circle under its centre, once for each
    // of the sampled pixels.
    COverlayRender pickCanvas(256);
    TerrainOverlayTile *record = m_terrain.GetOverlayManager().FindTile(tile);
    ASSERT_NE(record, nullptr);
    std::vector<std::string> ids;
    EXPECT_TRUE(record->PickDrawables(lon * kDegree, lat * kDegree, pickCanvas, ids));
    record->lock.Leave();
    EXPECT_EQ(std::vector<std::string>(9, circle.GetID()), ids);
}

TEST_F(DrapeCompositionTest, ACircleOnTheMeridianIsPaintedOnBothSides) {
    const double lat = 44.296875;
    Drape(179.9, lat, 20000.0);
    struct Case {
        const char *name;
        double longitude;
        bool red;
    } cases[] = {{"west of 180", 179.95, true},
                 {"east of 180", -179.95, true},
                 {"at 0 degrees", 0.05, false}};
    for (const Case &c : cases) {
        const int64_t tile = TileAt(c.longitude, lat, 5);
        const uint8_t *image = Compose(tile);
        if (!c.red) {
            EXPECT_EQ(nullptr, image) << c.name; // nothing there to compose
            continue;
        }
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(kRed, At(image, tile, c.longitude, lat)) << c.name;
    }
}

} // namespace
