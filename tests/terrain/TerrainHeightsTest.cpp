/*
 * Checks the 17 by 17 height grids of terrain diamonds on an engine with headless graphics.
 * Heights enter through ApplyHeights as a north-up array, are turned into the tile's own grid
 * according to its orientation, pass down to quadrants that have none of their own, and reach the
 * vertices when UpdateVertices runs with elevation shown. The order of splitting and loading
 * matters, so the tests cover both quadrants created under a loaded root and quadrants already
 * present when it loads.
 */
#include "terrain/CTerrainLodEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "terrain/TerrainCamera.h"

namespace {

using Grid = std::array<float, 289>;

// Init is checked with EXPECT_TRUE because the ASSERT macros return without a value and so need a
// void function.
std::unique_ptr<CTerrainLodEngine> HeadlessEngine() {
    auto engine = std::make_unique<CTerrainLodEngine>(std::make_unique<HeadlessTerrainGraphics>());
    EXPECT_TRUE(engine->Init());
    return engine;
}

// North-up grid whose sample at (row, column) tells where it came from.
Grid RowColumnGrid() {
    // Columns stay below 1000, so each value names one position: row 3, column 5 gives 3005.
    Grid g{};
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c)
            g[r * 17 + c] = 1000.0f * r + c;
    return g;
}

// Splits a root and the odd diamonds around it, so that tiles of every
// orientation exist at tile level 1.
void RefineAroundRoot(CTerrainLodEngine &engine, int root) {
    CTerrainDiamond *t = engine.Root(root);
    ASSERT_TRUE(t->Split());
    for (CTerrainDiamond *kid : t->kids)
        ASSERT_TRUE(kid->Split());
}

TEST(TerrainHeights, LoadedGridsMapByOrientation) {
    auto engine = HeadlessEngine();
    RefineAroundRoot(*engine, 12);
    const Grid g = RowColumnGrid();
    auto G = [&](int r, int c) { return g[r * 17 + c]; };
    using Expected = float (*)(decltype(G) &, int, int);
    // Indexed by orientation, each entry gives the north-up value that tile sample (i, j) must
    // hold. Sample (3, 5) must be G(5, 3) = 5003, G(13, 5) = 13005, G(11, 13) = 11013 and G(3, 11)
    // = 3011 for orientations 0 to 3. The lambdas take G as an argument because only captureless
    // ones convert to function pointers.
    const Expected expected[4] = {
        [](decltype(G) &G, int i, int j) { return G(j, i); },
        [](decltype(G) &G, int i, int j) { return G(16 - i, j); },
        [](decltype(G) &G, int i, int j) { return G(16 - j, 16 - i); },
        [](decltype(G) &G, int i, int j) { return G(i, 16 - j); },
    };
    bool seen[4] = {};
    for (const auto &[id, tile] : engine->TileMap()) {
        // One tile per orientation is enough; the check after the loop proves that all four came
        // up.
        if (seen[tile->orientation])
            continue;
        seen[tile->orientation] = true;
        SCOPED_TRACE("orientation " + std::to_string(tile->orientation));
        tile->ApplyHeights(g.data());
        EXPECT_EQ(tile->grid.state, TerrainHeightGrid::kLoaded);
        EXPECT_EQ(tile->grid.sourceLevel, tile->TileLevel());
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                ASSERT_EQ(tile->grid.At(i, j), expected[tile->orientation](G, i, j))
                    << i << ", " << j;
        // The north-west corner holds the grid's first sample.
        const CTerrainDiamond *nw = tile->Corner(tile->CompassCorner(CTerrainDiamond::kNorthWest));
        EXPECT_EQ(nw->vertexHeight, G(0, 0));
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

// The nearest sample of `tile` to a geographic point (grid positions of
// tiles a level apart coincide exactly at shared samples).
float SampleAt(const CTerrainDiamond &tile, double lon, double lat) {
    double best = 1e9;
    float value = NAN;
    for (int i = 0; i < 17; ++i) {
        for (int j = 0; j < 17; ++j) {
            double sLon, sLat;
            tile.GridPosition(i, j, sLon, sLat);
            const double d = std::hypot(sLon - lon, sLat - lat);
            if (d < best)
                best = d, value = tile.grid.At(i, j);
        }
    }
    // NaN equals nothing, so a caller expecting a shared sample fails its comparison instead of
    // passing with a neighbour's height.
    return best < 1e-9 ? value : NAN;
}

TEST(TerrainHeights, KidsDeriveFromTheLoadedParentAndKeepItsSourceLevel) {
    auto engine = HeadlessEngine();
    CTerrainDiamond *root = engine->Root(12);
    const Grid g = RowColumnGrid();
    // Loaded before the split, so the quadrants have to take their heights from the root as they
    // are created.
    root->ApplyHeights(g.data());
    RefineAroundRoot(*engine, 12);
    int quadrants = 0;
    for (const auto &[id, tile] : engine->TileMap()) {
        if (tile->a0 != root)
            continue;
        ++quadrants;
        EXPECT_EQ(tile->grid.sourceLevel, 0) << "the data's level, not its own";
        // A quadrant samples at half the root's spacing, so its even positions are the ones that
        // coincide with root samples.
        for (int i = 0; i <= 16; i += 2) {
            for (int j = 0; j <= 16; j += 2) {
                double lon, lat;
                tile->GridPosition(i, j, lon, lat);
                ASSERT_EQ(tile->grid.At(i, j), SampleAt(*root, lon, lat)) << i << ", " << j;
            }
        }
        // Odd samples are means of their neighbours.
        EXPECT_FLOAT_EQ(tile->grid.At(1, 0), (tile->grid.At(0, 0) + tile->grid.At(2, 0)) / 2);
        EXPECT_FLOAT_EQ(tile->grid.At(1, 1), (tile->grid.At(0, 0) + tile->grid.At(0, 2) +
                                              tile->grid.At(2, 0) + tile->grid.At(2, 2)) /
                                                 4);
    }
    EXPECT_EQ(quadrants, 4);
}

TEST(TerrainHeights, LoadingPassesDownToQuadrantsWithoutOwnHeights) {
    auto engine = HeadlessEngine();
    CTerrainDiamond *root = engine->Root(12);
    RefineAroundRoot(*engine, 12);
    CTerrainDiamond *own = root->QuadrantTile(0);
    CTerrainDiamond *derived = root->QuadrantTile(2);
    ASSERT_TRUE(own && derived);
    Grid flat{};
    flat.fill(7.0f);
    // This quadrant gets its heights before the root does, so that the root's later load of 100
    // has something it must not overwrite.
    own->ApplyHeights(flat.data());
    Grid g{};
    g.fill(100.0f);
    root->ApplyHeights(g.data());
    EXPECT_EQ(derived->grid.At(5, 5), 100.0f);
    EXPECT_EQ(derived->grid.sourceLevel, 0);
    EXPECT_EQ(own->grid.At(5, 5), 7.0f) << "a tile with heights of its own keeps them";
    EXPECT_EQ(own->grid.sourceLevel, 1);
}

TEST(TerrainHeights, FlatGlobeWhileElevationIsOff) {
    auto engine = HeadlessEngine();
    RefineAroundRoot(*engine, 12);
    Grid g{};
    g.fill(2500.0f);
    for (const auto &[id, tile] : engine->TileMap()) {
        // Heights of 2500 are stored, yet with elevation off each checked vertex must stay within
        // 1 of the sphere's radius, 6378137. Vertices are offsets from tileOrigin, which has to be
        // added back before measuring.
        tile->ApplyHeights(g.data());
        tile->UpdateVertices();
        for (int v = 0; v < 289; ++v) {
            const kmt::Vector3D p =
                tile->tileOrigin + kmt::Vector3D(tile->vertices[3 * v], tile->vertices[3 * v + 1],
                                                 tile->vertices[3 * v + 2]);
            ASSERT_NEAR(p.Length(), 6378137.0, 1.0);
        }
    }
    engine->SetShowDEM(1);
    // All tiles received the same 2500, so the first in the map will do. Its middle vertex is 8 *
    // 17 + 8 = 144, and the vertices are updated again because elevation was switched on after the
    // last update.
    CTerrainDiamond *tile = engine->TileMap().begin()->second;
    tile->UpdateVertices();
    const kmt::Vector3D centre =
        tile->tileOrigin + kmt::Vector3D(tile->vertices[3 * 144], tile->vertices[3 * 144 + 1],
                                         tile->vertices[3 * 144 + 2]);
    EXPECT_NEAR(centre.Length(), 6378137.0 + 2500.0, 1.0);
}

TEST(TerrainHeights, TileTouchingAPoleHasItsOriginAtThePole) {
    auto engine = HeadlessEngine();
    for (int root : {0, 5, 24, 31}) {
        const CTerrainDiamond *t = engine->Root(root);
        // Takes a0 when its latitude lies within 1e-8 of either pole and otherwise a1, which the
        // ASSERT below then confirms to be a pole.
        const CTerrainDiamond *pole =
            std::fabs(std::fabs(t->a0->lat) - M_PI / 2) < 1e-8 ? t->a0 : t->a1;
        ASSERT_LT(std::fabs(std::fabs(pole->lat) - M_PI / 2), 1e-8) << root;
        EXPECT_EQ(t->tileOrigin, TerrainWorldPosition(pole->lon, pole->lat, 0.0)) << root;
        EXPECT_NEAR(std::fabs(t->tileOrigin.z), 6378137.0, 1e-6) << root;
    }
}

} // namespace
