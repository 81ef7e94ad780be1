/*
 * Checks which tile requests a request set holds, in which category, and in what order they come
 * out, first on the set alone and then through a terrain engine with headless graphics. The set
 * tests change a diamond's cull flags, split bits, priority or samples before adding it, then read
 * the outcome back through Pop, the event and the tile's own request fields. The engine tests pop
 * start requests to reach a known pending state before they invalidate tiles. A mode is two bits:
 * 1 asks for the image, 2 for the heights.
 */
#include "terrain/TerrainRequestSet.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "terrain/CTerrainDiamond.h"
#include "terrain/CTerrainLodEngine.h"
#include "terrain/TerrainGraphics.h"
#include "terrain/TilePyramid.h"

namespace {

// Tiles of root 0 at a tile level, x numbering them; visible and drawn at
// their own level unless changed.
struct Tiles {
    std::array<CTerrainDiamond, 12> d;
    Tiles() {
        for (int i = 0; i < int(d.size()); ++i) {
            // A diamond at level 4 has its tile id at tile level 2, which the id check in the
            // first test relies on.
            d[i].level = 4;
            d[i].x = i;
        }
    }
};

TEST(TerrainRequestSet, ModesMergeAndCategoriesFollowTheTile) {
    // Declared before the set, so the diamonds are destroyed after the set that was given pointers
    // to them.
    Tiles t;
    TerrainRequestSet set;
    set.Init();
    set.Add(&t.d[0], 1);
    set.Add(&t.d[0], 2);
    // Adding a tile that is already pending merges the modes, 1 and 2 into 3, and keeps a single
    // request.
    EXPECT_EQ(3, t.d[0].requestMode);
    EXPECT_EQ(1, set.PendingCount());
    EXPECT_TRUE(set.RequestEvent().IsSignalled());

    t.d[1].cullFlags = CTerrainDiamond::kOutside;
    t.d[2].splitBits = CTerrainDiamond::kKidSplitMask;
    set.Add(&t.d[1], 1);
    set.Add(&t.d[2], 1);
    EXPECT_EQ(4, t.d[1].requestCategory);
    EXPECT_EQ(2, t.d[2].requestCategory);
    // Counts d[0] and d[2]; d[1] sits in category 4, which is held but not pending.
    EXPECT_EQ(2, set.PendingCount());

    int64_t id = 0;
    int32_t mode = 0;
    ASSERT_TRUE(set.Pop(id, mode));
    ASSERT_TRUE(set.Pop(id, mode));
    EXPECT_FALSE(set.Pop(id, mode)); // category 4 never pops
    EXPECT_EQ(0, set.PendingCount());
    EXPECT_EQ(1, set.Count(4));
    EXPECT_FALSE(set.RequestEvent().IsSignalled());

    // Back in the frustum it becomes poppable and wakes the loader.
    t.d[1].cullFlags = 0;
    // The request kept the mode it was added with, so the Pop below still returns 1.
    set.SetCategory(&t.d[1], 1);
    EXPECT_TRUE(set.RequestEvent().IsSignalled());
    ASSERT_TRUE(set.Pop(id, mode));
    EXPECT_EQ(tile_pyramid::MakeTileId(0, 2, 1, 0), id);
    EXPECT_EQ(1, mode);
    // A popped tile can be asked for again at once.
    set.Add(&t.d[1], 2);
    EXPECT_EQ(1, set.PendingCount());
}

TEST(TerrainRequestSet, OutsideRequestsNeverSetTheEvent) {
    Tiles t;
    TerrainRequestSet set;
    set.Init();
    t.d[0].cullFlags = CTerrainDiamond::kOutside;
    set.Add(&t.d[0], 3);
    EXPECT_FALSE(set.RequestEvent().IsSignalled());
    // Remove also works on category 4 and sets the tile's request fields back to 0.
    set.Remove(&t.d[0]);
    EXPECT_EQ(0, t.d[0].requestCategory);
    EXPECT_EQ(0, t.d[0].requestMode);
}

TEST(TerrainRequestSet, PopOrder) {
    struct Entry {
        int tile;
        int8_t level;
        uint8_t category; // 3: promoted after adding
        float priority;
        uint32_t samples;
    };
    struct Case {
        const char *name;
        std::vector<Entry> entries; // added in this order
        std::vector<int> order;     // tiles as popped
    };
    // In the first case tile 2 leaves before tile 1 because level 8 is finer than level 4, and
    // both leave before tile 0 despite its 900 samples because they were promoted. In the last
    // case tile 2 wins by its lower level, tile 3 precedes tile 0 as the later added, and tile 1
    // comes last for its category 2.
    const Case cases[] = {
        {"raised requests first, the finest level first",
         {{0, 2, 1, 0, 900}, {1, 4, 3, 1, 0}, {2, 8, 3, 1, 0}, {3, 6, 2, 0, 5}},
         {2, 1, 0, 3}},
        {"raised requests of one level by priority, ties to the head",
         {{0, 4, 3, 0.5f, 0}, {1, 4, 3, 0.9f, 0}, {2, 4, 3, 0.9f, 0}},
         {2, 1, 0}},
        {"the most visible samples across levels and categories",
         {{0, 2, 1, 0, 10}, {1, 4, 2, 0, 30}, {2, 6, 1, 0, 20}},
         {1, 2, 0}},
        {"equal samples: the first scanned (lower level, category 1, the head)",
         {{0, 4, 1, 0, 7}, {1, 4, 2, 0, 7}, {2, 2, 2, 0, 7}, {3, 4, 1, 0, 7}},
         {2, 3, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tiles t;
        TerrainRequestSet set;
        set.Init();
        for (const Entry &e : c.entries) {
            CTerrainDiamond &d = t.d[e.tile];
            d.level = e.level;
            d.priority = e.priority;
            d.visibleSamples = e.samples;
            // Add takes the category from the tile's state, so category 2 has to be brought about
            // before the call.
            if (e.category == 2)
                d.splitBits = CTerrainDiamond::kKidSplitMask;
            set.Add(&d, 1);
            if (e.category == 3)
                set.Promote(&d);
        }
        for (int expected : c.order) {
            int64_t id = 0;
            int32_t mode = 0;
            ASSERT_TRUE(set.Pop(id, mode));
            // The tile's x is its index in Tiles, so it names the entry whatever level the case
            // gave it.
            EXPECT_EQ(expected, tile_pyramid::TileIdX(id));
        }
        int64_t id = 0;
        int32_t mode = 0;
        EXPECT_FALSE(set.Pop(id, mode));
    }
}

std::unique_ptr<CTerrainLodEngine> HeadlessEngine() {
    auto engine = std::make_unique<CTerrainLodEngine>(std::make_unique<HeadlessTerrainGraphics>());
    // An ASSERT returns without a value, which a function returning the engine cannot do.
    EXPECT_TRUE(engine->Init());
    return engine;
}

TEST(TerrainInvalidation, InvalidateTilesWhilePendingAsksForEverythingWithBothHalves) {
    auto engine = HeadlessEngine();
    // The 32 roots are asked for at start; pop some so a few stay pending.
    for (int i = 0; i < 30; ++i) {
        int64_t id = 0;
        uint8_t image = 0, heights = 0;
        ASSERT_TRUE(engine->PopTileRequest(id, image, heights));
        EXPECT_EQ(1, image);
        EXPECT_EQ(1, heights);
    }
    EXPECT_EQ(2, engine->PendingRequests());
    // The 30 roots already popped are asked for again, and the two still pending stay single
    // requests: 32, not 34.
    engine->InvalidateTiles(1);
    EXPECT_EQ(32, engine->PendingRequests());
    for (int i = 0; i < 32; ++i) {
        int64_t id = 0;
        uint8_t image = 0, heights = 0;
        ASSERT_TRUE(engine->PopTileRequest(id, image, heights));
        EXPECT_EQ(1, image);
        EXPECT_EQ(1, heights); // mode 3, not the 1 asked for
    }
    // With nothing pending the mode asked for is kept.
    engine->InvalidateTiles(1);
    int64_t id = 0;
    uint8_t image = 0, heights = 0;
    ASSERT_TRUE(engine->PopTileRequest(id, image, heights));
    EXPECT_EQ(1, image);
    EXPECT_EQ(0, heights);
    engine->FreeNodes();
}

TEST(TerrainInvalidation, EqualTileInvalidationsLeaveOneRecordAndRaiseTheTileNextFrame) {
    auto engine = HeadlessEngine();
    int64_t id = 0;
    uint8_t image = 0, heights = 0;
    // Drains the start requests, so that a later request for root 5 can only stem from the
    // invalidations or the frame.
    while (engine->PopTileRequest(id, image, heights)) {
    }
    const int64_t root5 = tile_pyramid::MakeTileId(5, 0, 0, 0);
    engine->InvalidateTile(root5, 1);
    engine->InvalidateTile(root5, 1);
    engine->InvalidateTile(root5, 2);
    engine->InvalidateTile(tile_pyramid::MakeTileId(5, 9, 3, 3), 1); // not in the mesh
    // Four calls leave three records: root 5 with mode 1, root 5 with mode 2, and the absent tile,
    // whose record stays until the frame handles it.
    EXPECT_EQ(3u, engine->PendingInvalidations());
    engine->UpdateAndDraw();
    EXPECT_EQ(0u, engine->PendingInvalidations());
    // Both records of root 5 end in one request with modes 1 and 2 merged, and it is the first to
    // pop.
    ASSERT_TRUE(engine->PopTileRequest(id, image, heights));
    EXPECT_EQ(root5, id);
    EXPECT_EQ(1, image);
    EXPECT_EQ(1, heights);
    // One request for it, whatever else the frame's refinement asked for.
    while (engine->PopTileRequest(id, image, heights))
        EXPECT_NE(root5, id);
    engine->FreeNodes();
}

} // namespace
