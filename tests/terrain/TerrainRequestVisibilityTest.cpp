// Ranking of pending tile requests by the samples each tile shows on screen,
// measured with occlusion queries on llvmpipe.
#include "terrain/CTerrainLodEngine.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "render/CTextureManager.h"
#include "support/OffscreenTarget.h"
#include "terrain/CTerrainDiamond.h"
#include "terrain/TerrainCamera.h"

namespace {

constexpr int kSize = 256;

bool Pending(const CTerrainDiamond &tile) {
    return tile.requestCategory >= 1 && tile.requestCategory <= 3;
}

struct Counts {
    int facing = 0, facingSeen = 0, far = 0, farSeen = 0;
};

// Pending tiles whose centre faces the eye (within about 25 degrees of the
// point below it) and those on the far side of the globe.
Counts CountPendingTiles(const CTerrainLodEngine &engine, const kmt::Vector3D &eye) {
    const kmt::Vector3D up = eye * (1.0 / eye.Length());
    Counts counts;
    for (const auto &[id, tile] : engine.TileMap()) {
        if (!Pending(*tile) || tile->bounds.IsEmpty() || tile->bounds.center.Length() < 1.0)
            continue;
        const kmt::Vector3D centre = tile->bounds.center * (1.0 / tile->bounds.center.Length());
        const double cosine = centre.Dot(up);
        if (cosine > 0.9) {
            ++counts.facing;
            counts.facingSeen += tile->visibleSamples > 0;
        } else if (cosine < -0.5) {
            ++counts.far;
            counts.farSeen += tile->visibleSamples > 0;
        }
    }
    return counts;
}

void DrawFrames(CTerrainLodEngine &engine, const test::TerrainCamera &camera, int frames) {
    for (int f = 0; f < frames; ++f) {
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices(kSize, kSize);
        camera.Frame(engine);
        glFinish();
    }
}

// Nothing serves the requests here, so every tile of the mesh stays pending.
// The measurement runs on the first frame of every five; six frames end on
// a measured one. Depth is written only while elevation is shown, and the
// measuring pass lets equal depths pass: the front of the globe counts its
// samples, the far side, hidden behind it, none. The frames leave the depth
// test off between passes, as a host's other drawing may: the measuring pass
// must switch it on itself.
TEST(TerrainRequestVisibility, TilesFacingTheEyeCountSamplesTheFarSideNone) {
    test::OffscreenTarget target{kSize, kSize};
    ASSERT_TRUE(target.IsValid());
    CTextureManager::Instance().InitStagingPool();
    CTerrainLodEngine engine;
    ASSERT_TRUE(engine.Init());
    engine.SetShowDEM(1);
    const auto camera = test::TerrainCamera::Above(22.5, 22.5, 2e7);
    DrawFrames(engine, camera, 6);
    ASSERT_GT(engine.PendingRequests(), 0);
    const Counts counts = CountPendingTiles(engine, camera.eye);
    EXPECT_GT(counts.facing, 0);
    EXPECT_EQ(counts.facing, counts.facingSeen);
    EXPECT_GT(counts.far, 0);
    EXPECT_EQ(0, counts.farSeen);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    engine.FreeNodes();
}

} // namespace
