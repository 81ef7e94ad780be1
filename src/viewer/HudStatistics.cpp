/*
 * Collects rendering, memory and scene counters into one plain struct and formats them as text.
 * Gather reads the process-wide counters and the texture manager and adds the two frame counters
 * it is given; Lines then works from the stored values alone, so the text keeps describing the
 * moment of gathering.
 */
#include "viewer/HudStatistics.h"

#include <cstdio>

#include "render/CTextureManager.h"
#include "render/GLBufferMemory.h"
#include "render/MemoryMonitor.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "viewer/ViewerGlobals.h"

namespace {

constexpr int kMegabyteShift = 20;

// The shift drops the fraction: one byte short of 2 MB still shows as 1.
int32_t Megabytes(int64_t bytes) {
    return static_cast<int32_t>(bytes >> kMegabyteShift);
}

} // namespace

HudStatistics HudStatistics::Gather(uint32_t triangleCount, uint32_t batchCount) {
    HudStatistics s;
    for (int i = 0; i < 6; ++i)
        s.vm[i] = static_cast<int32_t>(g_vmStats[i].load());
    // Integer division, so 90000 gives 30 and anything below 3000 gives 0.
    s.triangles = static_cast<int32_t>(triangleCount / 3000);
    s.batches = static_cast<int32_t>(batchCount);
    // The figures are read one after another with no lock held here, so they may stem from
    // slightly different moments.
    const CTextureManager &textures = CTextureManager::Instance();
    s.texturePoolMb = Megabytes(textures.GetTotalBytes());
    s.textureIdleMb = Megabytes(textures.GetFreeBytes());
    s.texturesGenerated = textures.GetGeneratedCount();
    s.texturesDeleted = textures.GetDeletedCount();
    s.textureLoadRatio = textures.GetLoadRatio();
    s.vertexBufferMb = Megabytes(g_glBufferBytes.load());
    s.processMemoryMb = static_cast<int32_t>(g_processMemoryEstimate.load() >> kMegabyteShift);
    s.models = CSceneModel::LiveCount();
    s.sceneNodes = CSceneNode::LiveCount();
    s.entities = CSceneEntity::LiveCount();
    s.textureObjects = static_cast<int32_t>(textures.GetObjectCount());
    s.unloadedModels = CSceneModel::UnloadedCount();
    return s;
}

std::vector<std::string> HudStatistics::Lines() const {
    char line[192];
    std::vector<std::string> lines;
    // Copies the shared buffer into the list, so it must run after each snprintf and before the
    // next one overwrites the text.
    auto add = [&] { lines.emplace_back(line); };
    std::snprintf(line, sizeof line, "vm: m=%d,f=%d,r=%d,ci=%d,cm=%d,cp=%d", vm[0], vm[1], vm[2],
                  vm[3], vm[4], vm[5]);
    add();
    std::snprintf(line, sizeof line, "total trianges: %d", triangles);
    add();
    std::snprintf(line, sizeof line, "total batchs: %d", batches);
    add();
    // The stored ratio is a fraction: 0.5 prints as 50.000000%.
    std::snprintf(line, sizeof line, "TM: pool=%d, idle=%d, G=%d, D=%d, load ratio = %f%%",
                  texturePoolMb, textureIdleMb, texturesGenerated, texturesDeleted,
                  static_cast<double>(textureLoadRatio) * 100.0);
    add();
    std::snprintf(line, sizeof line, "VB: vbo=%d", vertexBufferMb);
    add();
    std::snprintf(line, sizeof line, "MemUsed: %d", processMemoryMb);
    add();
    // No object is counted as inactive: the field stays 0.
    std::snprintf(line, sizeof line, "M=%d, SN=%d, E=%d, TN=%d,UnActive=%d,UnLoadModel=%d", models,
                  sceneNodes, entities, textureObjects, 0, unloadedModels);
    add();
    return lines;
}
