/*
 * Checks the numbers the HUD prints about rendering and memory. One test fills a HudStatistics by
 * hand and compares the text that Lines formats from it. The other takes snapshots with Gather
 * before, during and after the life of some scene objects and compares them as differences, so
 * objects left by other tests do not disturb it.
 */
#include "viewer/HudStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "scene/MyGUID.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"

namespace {

TEST(HudStatistics, SevenLinesInTheirFormats) {
    HudStatistics s;
    // The array order is the printed order: m, f, r, ci, cm, cp.
    const int32_t vm[6] = {1500, 1800, 200, 40, 30, 600};
    std::copy(vm, vm + 6, s.vm);
    s.triangles = 12;
    s.batches = 340;
    s.texturePoolMb = 96;
    s.textureIdleMb = 8;
    s.texturesGenerated = 410;
    s.texturesDeleted = 7;
    // Kept as a fraction and scaled by 100 only for the text: 0.75 prints as 75.000000%.
    s.textureLoadRatio = 0.75f;
    s.vertexBufferMb = 21;
    s.processMemoryMb = 812;
    s.models = 5;
    s.sceneNodes = 64;
    s.entities = 230;
    s.textureObjects = 118;
    s.unloadedModels = 3;
    const std::vector<std::string> expected = {
        "vm: m=1500,f=1800,r=200,ci=40,cm=30,cp=600",
        "total trianges: 12",
        "total batchs: 340",
        "TM: pool=96, idle=8, G=410, D=7, load ratio = 75.000000%",
        "VB: vbo=21",
        "MemUsed: 812",
        "M=5, SN=64, E=230, TN=118,UnActive=0,UnLoadModel=3",
    };
    EXPECT_EQ(expected, s.Lines());
}

// The live counts follow the scene layer's objects as they come and go.
TEST(HudStatistics, CountsFollowLiveSceneObjects) {
    CSceneLayer layer{MyGUID{}}; // with its root node
    const HudStatistics before = HudStatistics::Gather(9000, 4);
    // The first argument is scaled down, 9000 giving 3, while the batch count passes through
    // unchanged.
    EXPECT_EQ(3, before.triangles);
    EXPECT_EQ(4, before.batches);
    auto node = std::make_unique<CSceneNode>(2, nullptr, &layer);
    auto entity = std::make_unique<CSceneEntity>(&layer);
    std::unique_ptr<CSceneModel> model(CSceneModel::Create(CSceneModel::kBuilding, &layer, 7));
    ASSERT_NE(nullptr, model);
    HudStatistics during = HudStatistics::Gather(0, 0);
    EXPECT_EQ(before.sceneNodes + 1, during.sceneNodes);
    EXPECT_EQ(before.entities + 1, during.entities);
    EXPECT_EQ(before.models + 1, during.models);
    EXPECT_EQ(before.unloadedModels, during.unloadedModels);
    model.reset();
    entity.reset();
    node.reset();
    const HudStatistics after = HudStatistics::Gather(0, 0);
    EXPECT_EQ(before.sceneNodes, after.sceneNodes);
    EXPECT_EQ(before.entities, after.entities);
    EXPECT_EQ(before.models, after.models);
    // Unlike the live counts, this one does not fall back: destroying the model leaves it one
    // higher for good.
    EXPECT_EQ(before.unloadedModels + 1, after.unloadedModels);
}

} // namespace
