/*
 * Checks that StitchEdges makes neighbouring terrain tiles agree on the samples they share, along
 * borders between kid tiles and along the half diagonals where a tile meets a quadrant tile. The
 * height tests split root 12 until such an edge exists, give both sides different samples and
 * source levels, clear the dirty bits and stitch. The side with the higher source level keeps its
 * samples; the other takes them over and is marked dirty for that edge.
 */
#include "terrain/CTerrainLodEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

std::unique_ptr<CTerrainLodEngine> HeadlessEngine() {
    auto engine = std::make_unique<CTerrainLodEngine>(std::make_unique<HeadlessTerrainGraphics>());
    EXPECT_TRUE(engine->Init());
    engine->SetShowDEM(1);
    return engine;
}

// Leaves the dirty bits alone, so the tests clear them on their own. The source level decides
// which side of a shared edge gives its samples.
void Fill(CTerrainDiamond &tile, float value, int sourceLevel) {
    tile.grid.heights.fill(value);
    tile.grid.sourceLevel = static_cast<int8_t>(sourceLevel);
}

// Samples follow the order of the tile map, so two results compare only while no tile is added or
// removed between the calls.
std::vector<float> AllSamples(const CTerrainLodEngine &engine) {
    std::vector<float> samples;
    for (const auto &[id, tile] : engine.TileMap())
        samples.insert(samples.end(), tile->grid.heights.begin(), tile->grid.heights.end());
    return samples;
}

// Border n (1 to 7) of border 0 of A pairs with B's sample with row and
// column exchanged.
TEST(TerrainStitching, KidBorderTakesTheFinerSourceAndThenStaysPut) {
    auto engine = HeadlessEngine();
    CTerrainDiamond *root = engine->Root(12);
    ASSERT_TRUE(root->Split());
    CTerrainDiamond *odd = root->kids[1];
    ASSERT_TRUE(odd->Split());
    ASSERT_EQ(odd->stitchMask, 0xF);
    // Mask bit 1 is the border between kid tiles k0 (its border 0) and k1
    // (its border 3).
    CTerrainDiamond &coarse = *odd->kids[0], &fine = *odd->kids[1];
    Fill(coarse, 10.0f, 3);
    Fill(fine, 20.0f, 5);
    coarse.dirty = fine.dirty = 0;

    engine->StitchEdges();
    // The ends, n = 0 and n = 8, are tile corners and are left out. For n = 3, sample (0, 6) of
    // the coarse tile must equal (6, 0) of the fine one.
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(coarse.grid.At(0, 2 * n), fine.grid.At(2 * n, 0)) << n;
        EXPECT_EQ(coarse.grid.At(0, 2 * n), 20.0f) << n;
    }
    EXPECT_TRUE(coarse.dirty & CTerrainDiamond::kDirtyBorder0);
    // The finer side gave its samples and did not change, so its border 3 has nothing to update.
    EXPECT_FALSE(fine.dirty & (CTerrainDiamond::kDirtyBorder0 << 3));

    const std::vector<float> before = AllSamples(*engine);
    engine->StitchEdges();
    EXPECT_EQ(AllSamples(*engine), before) << "a stitched mesh does not move";
}

struct HalfDiagonalSetup {
    std::unique_ptr<CTerrainLodEngine> engine = HeadlessEngine();
    CTerrainDiamond *tile = nullptr, *quadrant = nullptr;
    int corner = -1;

    HalfDiagonalSetup() {
        tile = engine->Root(12);
        EXPECT_TRUE(tile->Split());
        // One kid split: the quadrant tile beside it is finer than the tile.
        EXPECT_TRUE(tile->kids[0]->Split());
        // The highest corner set in the mask wins. With no bit set, corner stays -1 and quadrant
        // null, which the tests assert against before using them.
        for (int c = 0; c < 4; ++c)
            if (tile->stitchMask & (1 << c))
                corner = c;
        quadrant = corner >= 0 ? tile->QuadrantTile(corner) : nullptr;
    }
};

// With HalfDiagonalJ, walks n steps from corner c towards the centre: corner 1 gives (1, 15) for n
// = 1, and each corner reaches (8, 8) for n = 8.
int HalfDiagonalI(int c, int n) {
    return (c == 0 || c == 1) ? n : 16 - n;
}
int HalfDiagonalJ(int c, int n) {
    return (c == 0 || c == 3) ? n : 16 - n;
}

TEST(TerrainStitching, HalfDiagonalTakesTheFinerQuadrantAndOnlyItsVerticesMove) {
    HalfDiagonalSetup s;
    ASSERT_NE(s.quadrant, nullptr);
    CTerrainDiamond &t = *s.tile, &f = *s.quadrant;
    Fill(t, 0.0f, 0);
    Fill(f, 0.0f, 2);
    for (int n = 1; n <= 7; ++n)
        f.grid.At(16 - 2 * n, 16 - 2 * n) = 50.0f + n;
    // Built before stitching as the baseline to compare with; the dirty bits are cleared
    // afterwards so that those seen later come from StitchEdges.
    t.BuildVertices();
    t.dirty = 0;
    const auto vertices = t.vertices;

    s.engine->StitchEdges();
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(t.grid.At(HalfDiagonalI(s.corner, n), HalfDiagonalJ(s.corner, n)), 50.0f + n);
    EXPECT_EQ(t.dirty & 0x00F0, CTerrainDiamond::kDirtyHalfDiagonal0 << s.corner);

    t.UpdateVertices();
    for (int i = 0; i < 17; ++i) {
        for (int j = 0; j < 17; ++j) {
            bool onHalfDiagonal = false;
            for (int n = 1; n <= 7; ++n)
                onHalfDiagonal |=
                    i == HalfDiagonalI(s.corner, n) && j == HalfDiagonalJ(s.corner, n);
            // Vertices are three floats each, in rows of 17: sample (1, 1) starts at 3 * 18 = 54.
            const int v = 3 * (i * 17 + j);
            const bool moved = t.vertices[v] != vertices[v] ||
                               t.vertices[v + 1] != vertices[v + 1] ||
                               t.vertices[v + 2] != vertices[v + 2];
            EXPECT_EQ(moved, onHalfDiagonal) << i << ", " << j;
        }
    }
}

TEST(TerrainStitching, CoarserQuadrantTakesTheTilesDiagonalCornerIncluded) {
    HalfDiagonalSetup s;
    ASSERT_NE(s.quadrant, nullptr);
    CTerrainDiamond &t = *s.tile, &f = *s.quadrant;
    Fill(t, 0.0f, 4);
    Fill(f, 0.0f, 1);
    // Here n runs to 8, so the centre (8, 8) with 78 is included and must arrive at sample (0, 0)
    // of the quadrant tile.
    for (int n = 1; n <= 8; ++n)
        t.grid.At(HalfDiagonalI(s.corner, n), HalfDiagonalJ(s.corner, n)) = 70.0f + n;
    // The tile's centre is a corner the synchronisation holds to the vertex
    // height; give it the same value.
    t.vertexHeight = 78.0f;
    f.dirty = 0;

    s.engine->StitchEdges();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(f.grid.At(16 - 2 * n, 16 - 2 * n), 70.0f + n) << n;
    EXPECT_EQ(f.grid.At(0, 0), 78.0f) << "the corner at the tile's centre";
    EXPECT_TRUE(f.dirty & CTerrainDiamond::kDirtyMainDiagonal);
}

TEST(TerrainStitching, HalfDiagonalLeavesTheListOnceBothSiblingsSplit) {
    HalfDiagonalSetup s;
    ASSERT_GE(s.corner, 0);
    // Corner c lies between kids c and (c + 3) % 4, and the setup has already split kid 0. For
    // corner 0 the other sibling is therefore kid 3, for corner 1 it is kid 1.
    const int other = s.tile->kids[s.corner] == s.tile->kids[0] ? (s.corner + 3) % 4 : s.corner;
    ASSERT_TRUE(s.tile->kids[other]->Split());
    EXPECT_FALSE(s.tile->stitchMask & (1 << s.corner));
}

} // namespace
