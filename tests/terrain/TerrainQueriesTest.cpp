#include "terrain/CTerrainLodEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "terrain/TerrainCamera.h"
#include "terrain/TilePyramid.h"

namespace {

using test::TerrainCamera;
constexpr double kRadius = 6378137.0;

// Every root loaded at 100 m (finer tiles derive from them), elevation on,
// 100 frames 1,000 m above (10 E, 10 N) looking down.
class TerrainQueries : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<CTerrainLodEngine>(std::make_unique<HeadlessTerrainGraphics>());
        ASSERT_TRUE(engine->Init());
        std::array<float, 289> grid{};
        grid.fill(100.0f);
        for (int r = 0; r < 32; ++r)
            engine->Root(r)->ApplyHeights(grid.data());
        engine->SetShowDEM(1);
        for (int f = 0; f < 100; ++f)
            TerrainCamera::Above(10, 10, 1000.0).Frame(*engine);
    }

    std::unique_ptr<CTerrainLodEngine> engine;
};

TEST_F(TerrainQueries, GroundHeightComesFromTheFinestTile) {
    std::mt19937_64 random(116);
    std::uniform_real_distribution<double> lon(-M_PI, M_PI), lat(-M_PI / 2, M_PI / 2);
    for (int k = 0; k < 1000; ++k) {
        const double x = lon(random), y = lat(random);
        ASSERT_NEAR(engine->GetHeight(x, y), 100.0, 1e-4) << x << ", " << y;
    }
    const double rad = M_PI / 180.0;
    EXPECT_NEAR(engine->GetHeight(10 * rad, 10 * rad), 100.0, 1e-4);
    EXPECT_NEAR(engine->GetHeight(M_PI, M_PI / 2), 100.0, 1e-4);
    EXPECT_NEAR(engine->GetHeight(-M_PI, -M_PI / 2), 100.0, 1e-4);
}

TEST_F(TerrainQueries, RayHitsTheDrawnTerrainFromOutside) {
    const double rad = M_PI / 180.0;
    const kmt::Vector3D up = TerrainWorldPosition(10 * rad, 10 * rad, 0.0) * (1.0 / kRadius);
    kmt::Vector3D hit;
    ASSERT_TRUE(engine->IntersectRay(up * (3 * kRadius), up * -1.0, hit));
    EXPECT_NEAR(hit.Length(), kRadius + 100.0, 1.0);

    int64_t id = -1;
    ASSERT_TRUE(engine->IntersectRayTile(up * (3 * kRadius), up * -1.0, hit, id));
    const GeoRect r = GetRect(tile_pyramid::TileIdRoot(id), tile_pyramid::TileIdLevel(id),
                              tile_pyramid::TileIdX(id), tile_pyramid::TileIdY(id));
    EXPECT_TRUE(r.west <= 10 * rad && 10 * rad < r.east && r.south < 10 * rad &&
                10 * rad <= r.north);
    EXPECT_GT(tile_pyramid::TileIdLevel(id), 10);
}

TEST_F(TerrainQueries, TerrainOutsideTheViewIsNeverHit) {
    // 90 degrees from the point below the eye: far outside the view, and so
    // is where the ray leaves the globe again.
    const double rad = M_PI / 180.0;
    const kmt::Vector3D away = TerrainWorldPosition(100 * rad, 10 * rad, 0.0) * (1.0 / kRadius);
    kmt::Vector3D hit;
    int64_t id = 0;
    EXPECT_FALSE(engine->IntersectRay(away * (3 * kRadius), away * -1.0, hit));
    EXPECT_FALSE(engine->IntersectRayTile(away * (3 * kRadius), away * -1.0, hit, id));
    EXPECT_EQ(id, 0) << "outputs untouched without a hit";
}

// Where tiles meet, each holds its own float copy of the shared vertices,
// rounded apart by micrometres: a ray straight down through a corner or
// along an edge must still meet the ground (it found none at 0 degrees north
// and east, the corner of four roots). Tile corners are vertices at every
// level, so the hit lies at the ground's height; an edge between them sags
// with the coarse mesh seen from afar.
TEST(TerrainQueriesAtTileJoins, RaysStraightDownHitTheGround) {
    struct Case {
        const char *name;
        double lonDeg, latDeg, altitude, tolerance;
    };
    const Case cases[] = {
        {"corner of four roots at 0 N 0 E", 0, 0, 1000.0, 0.01},
        {"the same from 10,000 km", 0, 0, 1.0e7, 0.1},
        {"corner of four roots at 0 N 90 E", 90, 0, 1000.0, 0.01},
        {"corner of roots at 45 N 45 W", -45, 45, 1000.0, 0.01},
        {"corner of roots at 45 S on the 180th meridian", 180, -45, 1000.0, 0.01},
        {"the same from 1,000 km", 180, -45, 1.0e6, 0.1},
        {"equator between two roots' corners", 10, 0, 1000.0, 0.01},
        {"prime meridian between two roots' corners", 0, 10, 1000.0, 0.01},
        {"corner of level-3 tiles", 5.625, 5.625, 1000.0, 0.01},
        {"inside a tile", 10, 10, 1000.0, 0.01},
    };
    const double rad = M_PI / 180.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CTerrainLodEngine engine(std::make_unique<HeadlessTerrainGraphics>());
        ASSERT_TRUE(engine.Init());
        std::array<float, 289> grid{};
        grid.fill(100.0f);
        for (int r = 0; r < 32; ++r)
            engine.Root(r)->ApplyHeights(grid.data());
        engine.SetShowDEM(1);
        for (int f = 0; f < 60; ++f)
            TerrainCamera::Above(c.lonDeg, c.latDeg, c.altitude).Frame(engine);
        const kmt::Vector3D eye = TerrainWorldPosition(c.lonDeg * rad, c.latDeg * rad, c.altitude);
        const kmt::Vector3D down = eye * (-1.0 / eye.Length());
        kmt::Vector3D hit;
        ASSERT_TRUE(engine.IntersectRay(eye, down, hit));
        EXPECT_NEAR(hit.Length(), kRadius + 100.0, c.tolerance);
        EXPECT_NEAR(((hit - eye) ^ down).Length(), 0.0, 1e-6) << "on the ray";
        int64_t id = -1;
        ASSERT_TRUE(engine.IntersectRayTile(eye, down, hit, id));
        const GeoRect r = GetRect(tile_pyramid::TileIdRoot(id), tile_pyramid::TileIdLevel(id),
                                  tile_pyramid::TileIdX(id), tile_pyramid::TileIdY(id));
        const double lon = std::remainder(c.lonDeg * rad - r.west, 2.0 * M_PI) + r.west;
        EXPECT_TRUE(r.west - 1e-9 <= lon && lon <= r.east + 1e-9 &&
                    r.south - 1e-9 <= c.latDeg * rad && c.latDeg * rad <= r.north + 1e-9)
            << "a tile touching the point";
    }
}

} // namespace
