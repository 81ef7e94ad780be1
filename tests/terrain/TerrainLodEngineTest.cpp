/*
 * Drives a CTerrainLodEngine on HeadlessTerrainGraphics through scripted camera frames and checks
 * its diamond pool, queues, tile map and draw list. Every test builds a fresh engine, since splits
 * and merges carry over from one frame to the next. The untouched base mesh is the common
 * yardstick: 8064 free diamonds, 32 tiles and 64 draw entries. Tests that refine the mesh over
 * many frames also run CheckMeshInvariants, which returns an empty string when the links and drawn
 * sides agree.
 */
#include "terrain/CTerrainLodEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "terrain/TerrainCamera.h"
#include "terrain/TerrainMeshCheck.h"
#include "terrain/TilePyramid.h"

namespace {

using test::TerrainCamera;

// EXPECT is used because ASSERT needs a function returning void; if Init fails, the failure is
// recorded and the engine is still returned.
std::unique_ptr<CTerrainLodEngine> HeadlessEngine() {
    auto engine = std::make_unique<CTerrainLodEngine>(std::make_unique<HeadlessTerrainGraphics>());
    EXPECT_TRUE(engine->Init());
    return engine;
}

// An empty queue has a null head and counts as 0. The walk ends only at a null queueNext, so the
// queue must not be circular.
int Count(const CTerrainDiamond *head) {
    int n = 0;
    for (; head; head = head->queueNext)
        ++n;
    return n;
}

TEST(TerrainLodEngine, StartsAsTheBaseMeshWithTheRootsDrawn) {
    auto engine = HeadlessEngine();
    EXPECT_EQ(engine->FreeCount(), 8064u);
    EXPECT_EQ(Count(engine->SplitQueueHead()), 32);
    EXPECT_EQ(Count(engine->MergeQueueHead()), 0);
    // Entries are numbered from 1 and this is the next unused index, so 65 means 64 entries.
    EXPECT_EQ(engine->DrawListNext(), 65u);
    std::set<const CTerrainDiamond *> drawn;
    for (uint32_t i = 1; i <= 64; ++i) {
        ASSERT_NE(engine->DrawEntry(i), nullptr);
        drawn.insert(engine->DrawEntry(i)->diamond);
    }
    // The set folds repeated diamonds together: 64 entries on 32 diamonds, as a diamond can be
    // drawn once for each of its two sides.
    EXPECT_EQ(drawn.size(), 32u);
    EXPECT_EQ(engine->DrawEntry(65), nullptr);

    ASSERT_EQ(engine->TileMap().size(), 32u);
    for (const auto &[id, tile] : engine->TileMap()) {
        EXPECT_EQ(tile_pyramid::TileIdLevel(id), 0);
        EXPECT_EQ(tile_pyramid::TileIdX(id), 0);
        EXPECT_EQ(tile_pyramid::TileIdY(id), 0);
        EXPECT_EQ(tile, engine->Root(tile_pyramid::TileIdRoot(id)));
    }

    const CTerrainDiamond *root0 = engine->Root(0);
    EXPECT_EQ(root0, engine->BaseTile(5, 0));
    // Roots span 45 degrees each way, so the centre of the north-west one lies at -180 + 22.5 and
    // 90 - 22.5.
    EXPECT_DOUBLE_EQ(root0->lon * 180.0 / M_PI, -157.5);
    EXPECT_DOUBLE_EQ(root0->lat * 180.0 / M_PI, 67.5);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Corner diamonds sit above the roots and count as split, because a diamond may only
            // be split while both its parents are.
            EXPECT_EQ(engine->CornerDiamond(r, c)->level, -1);
            EXPECT_TRUE(engine->CornerDiamond(r, c)->IsSplit());
        }
    }
}

TEST(TerrainLodEngine, PoolReusesTheDiamondReleasedLongestAgo) {
    auto engine = HeadlessEngine();
    // Read before allocating, as taking a diamond moves the head on.
    CTerrainDiamond *head = engine->FreeHead();
    CTerrainDiamond *taken = engine->AllocDiamond();
    EXPECT_EQ(taken, head);
    EXPECT_EQ(engine->FreeCount(), 8063u);
    EXPECT_EQ(taken->lockCount, 1);

    // AllocDiamond hands the diamond out with one lock; dropping it puts the diamond at the tail,
    // behind all the others.
    taken->Unlock();
    EXPECT_EQ(engine->FreeTail(), taken);
    EXPECT_EQ(engine->FreeCount(), 8064u);
    EXPECT_NE(engine->AllocDiamond(), taken) << "the head comes first";
}

TEST(TerrainLodEngine, FarCameraSplitsNothing) {
    auto engine = HeadlessEngine();
    const auto camera = TerrainCamera::Above(10, 44, 1e9);
    for (int f = 0; f < 10; ++f)
        camera.Frame(*engine);
    EXPECT_EQ(engine->DrawListNext() - 1, 64u);
    EXPECT_EQ(engine->FreeCount(), 8064u);
}

// Down to 1,000 m and back: the mesh stays conforming and bounded on every
// frame, and coarsening gives every diamond back to the pool.
TEST(TerrainLodEngine, DescentAndReturnKeepTheMeshSound) {
    auto engine = HeadlessEngine();
    int deepest = 0, maxSplitsPerFrame = 0;
    // A fatal assertion leaves only this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    auto run = [&](double altitude) {
        TerrainCamera::Above(10, 44, altitude).Frame(*engine);
        const std::string broken = test::CheckMeshInvariants(*engine);
        ASSERT_TRUE(broken.empty()) << broken << " at " << altitude << " m";
        maxSplitsPerFrame = std::max(maxSplitsPerFrame, engine->LastFrameStats().splits);
        for (const auto &[id, tile] : engine->TileMap())
            deepest = std::max(deepest, int(tile->level));
    };
    for (int f = 0; f <= 300; ++f)
        ASSERT_NO_FATAL_FAILURE(run(test::GeometricStep(1e9, 1000.0, f, 300)));
    EXPECT_GE(deepest, 24) << "tiles near the eye reach a fine level";
    for (int f = 0; f <= 300; ++f)
        ASSERT_NO_FATAL_FAILURE(run(test::GeometricStep(1000.0, 1e9, f, 300)));
    // Priorities of queued diamonds are refreshed over five frames.
    for (int f = 0; f < 6; ++f)
        ASSERT_NO_FATAL_FAILURE(run(1e9));
    EXPECT_EQ(engine->DrawListNext() - 1, 64u);
    // A diamond still locked after coarsening would leave this count below 8064.
    EXPECT_EQ(engine->FreeCount(), 8064u);
    EXPECT_EQ(engine->TileMap().size(), 32u);
    EXPECT_EQ(engine->StitchCount(), 1u);
}

TEST(TerrainLodEngine, PolesAndTheDeepestLevelAreNeverSplit) {
    auto engine = HeadlessEngine();
    for (int f = 0; f <= 200; ++f) {
        // 89.99 degrees is well inside the checker's polar band of pi/256, about 0.7 degrees,
        // where an active diamond may be split only if it holds a split kid.
        TerrainCamera::Above(0, 89.99, test::GeometricStep(1e8, 20.0, f, 200)).Frame(*engine);
        const std::string broken = test::CheckMeshInvariants(*engine);
        ASSERT_TRUE(broken.empty()) << broken << " at frame " << f;
    }
}

TEST(TerrainLodEngine, WithoutFreeDiamondsMergesRunButNothingSplits) {
    auto engine = HeadlessEngine();
    for (int f = 0; f <= 60; ++f)
        TerrainCamera::Above(10, 44, test::GeometricStep(1e8, 1e5, f, 60)).Frame(*engine);
    // Takes diamonds and never unlocks them, until fewer than kSplitMargin are free.
    auto starve = [&] {
        while (engine->FreeCount() >= CTerrainLodEngine::kSplitMargin)
            ASSERT_NE(engine->AllocDiamond(), nullptr);
    };
    for (int f = 0; f < 5; ++f) {
        starve();
        TerrainCamera::Above(10, 44, 1e4).Frame(*engine);
        EXPECT_EQ(engine->LastFrameStats().splits, 0);
    }
    int merges = 0;
    for (int f = 0; f < 5; ++f) {
        // Repeated before each frame, because merges give diamonds back and could lift the pool
        // above the margin again.
        starve();
        TerrainCamera::Above(10, 44, 1e9).Frame(*engine);
        EXPECT_EQ(engine->LastFrameStats().splits, 0);
        merges += engine->LastFrameStats().merges;
    }
    EXPECT_GT(merges, 0);
    EXPECT_TRUE(test::CheckMeshInvariants(*engine).empty());
}

TEST(TerrainLodEngine, TileLeavingTheViewKeepsItsSidesAndComesBack) {
    auto engine = HeadlessEngine();
    auto camera = TerrainCamera::Above(10, 44, 1e9);
    camera.Frame(*engine);
    CTerrainDiamond *root0 = engine->Root(0);
    ASSERT_EQ(engine->DrawListNext() - 1, 64u);

    // A plane through the globe's centre facing away from root 0's centre.
    TerrainCamera cut = camera;
    const kmt::Vector3D towardRoot = TerrainCamera::Unit(root0->bounds.center);
    // For a point P seen from eye E, with t toward the root, the plane gives -t.(P - E) - t.E =
    // -t.P: zero at the globe's centre and negative at the root's.
    cut.SetPlane(0, towardRoot * -1.0, -towardRoot.Dot(camera.eye));
    cut.Frame(*engine);
    EXPECT_TRUE(root0->IsOutside());
    EXPECT_TRUE(root0->flags & CTerrainDiamond::kSide0Drawn);
    EXPECT_TRUE(root0->flags & CTerrainDiamond::kSide1Drawn);
    // Index 0 means no draw entry, while the side flags survive, so the sides can be listed again
    // once the root is back in view.
    EXPECT_EQ(root0->drawIndex[0], 0);
    EXPECT_EQ(root0->drawIndex[1], 0);
    EXPECT_TRUE(test::CheckMeshInvariants(*engine).empty());

    camera.Frame(*engine);
    EXPECT_FALSE(root0->IsOutside());
    EXPECT_NE(root0->drawIndex[0], 0);
    EXPECT_NE(root0->drawIndex[1], 0);
    EXPECT_EQ(engine->DrawListNext() - 1, 64u);
}

TEST(TerrainLodEngine, ResetReturnsToTheBaseMesh) {
    auto engine = HeadlessEngine();
    for (int f = 0; f <= 50; ++f)
        TerrainCamera::Above(10, 44, test::GeometricStep(1e8, 1e4, f, 50)).Frame(*engine);
    // Without refinement first, the checks after Reset would pass trivially.
    ASSERT_LT(engine->FreeCount(), 8064u);
    engine->Reset();
    EXPECT_EQ(engine->FreeCount(), 8064u);
    EXPECT_EQ(engine->DrawListNext(), 65u);
    EXPECT_EQ(engine->TileMap().size(), 32u);
    EXPECT_EQ(engine->GetShowDEM(), 0);
}

TEST(TerrainLodEngine, FrozenViewKeepsTheLodEye) {
    auto engine = HeadlessEngine();
    const auto camera = TerrainCamera::Above(10, 44, 1e7);
    camera.Frame(*engine);
    // With 1 as the second argument the new viewpoint must not replace the eye that the last frame
    // set for refinement.
    engine->SetViewpoint(kmt::Vector3D(1e8, 0, 0), 1);
    EXPECT_EQ(engine->LodEye(), camera.eye);
}

} // namespace
