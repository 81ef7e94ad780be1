// Scene models and entity culling:
// - model paging: the store's fetch, the envelope's unpack and the model's
//   Read (buildings of 2,000 triangles), against a raw pread of the same blob
//   bytes from one flat file (warm cache) plus zlib's uncompress (goal: at
//   least 0.8 of its rate), both in MB of unpacked model;
// - the cull pass over 200,000 entities of 1,000 loaded pages with their
//   scheduling into the render queues, against a plain sphere-frustum loop
//   over the same spheres with the same distance and screen-size tests
//   (goal: at most 3x its time). Both keep their lists from frame to frame,
//   as a view keeps its queues. Without a GL context no occlusion query is
//   asked for.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/ProjectedCoordinates.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "scene/CMemoryStream.h"
#include "scene/CullVisitor.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneBlobs.h"
#include "scenelayer/SceneEntityScheduling.h"
#include "SceneBenchSupport.h"
#include "support/ModelBlobs.h"
#include "support/NadirView.h"
#include "support/ScenePages.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kSceneId = 40;
constexpr int kModels = 16;
constexpr int kTriangles = 2000;

uint64_t ModelId(int i) {
    return (uint64_t(kSceneId) << 32) | uint64_t(i + 1);
}

// A building of one untextured primitive: 2,000 triangles with normals.
std::vector<uint8_t> BuildingModel(int seed) {
    test::ModelBlob model;
    model.primitives.resize(1);
    std::vector<float> &positions = model.primitives[0].positions;
    std::mt19937 random{uint32_t(seed)};
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    positions.resize(size_t(kTriangles) * 9);
    for (float &v : positions)
        v = coordinate(random);
    return model.Bytes();
}

// The model blobs in a store, and the same blobs in one flat file.
struct ModelStore : scenebench::FlatBlobStore {
    ModelStore()
        : FlatBlobStore(kelvoran::BlobTable::Model, BlobEnvelope::kModel, Blobs(), true),
          modelBytes(largestPayload) {}
    static std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Blobs() {
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> models;
        for (int i = 0; i < kModels; ++i)
            models.push_back({ModelId(i), BuildingModel(i)});
        return models;
    }
    size_t modelBytes;
};

ModelStore &Models() {
    static ModelStore store;
    return store;
}

void BM_SceneModelFetchUnpackRead(benchmark::State &state) {
    ModelStore &store = Models();
    CSceneLayer layer{MyGUID{}};
    std::vector<uint8_t> unpacked;
    int i = 0;
    for (auto _ : state) {
        const uint64_t id = ModelId(i++ % kModels);
        FILEHANDLE handle;
        const bool read =
            store.engine->getModel(handle, id) &&
            UnpackSceneBlob(handle.data(), handle.length(), unpacked, nullptr,
                            kMaxModelUnpackedBytes) &&
            [&] {
                CMemoryStream stream(unpacked.data(), int32_t(unpacked.size()));
                uint8_t version = 0, type = 0;
                stream.ReadValue(version);
                stream.ReadValue(type);
                std::unique_ptr<CSceneModel> model(CSceneModel::Create(type, &layer, id));
                const bool ok = model && model->Read(stream, version);
                state.PauseTiming();
                model.reset();
                state.ResumeTiming();
                return ok;
            }();
        if (!read) {
            state.SkipWithError("model not read");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(store.modelBytes));
}
BENCHMARK(BM_SceneModelFetchUnpackRead);

void BM_SceneModelRawPreadUncompress(benchmark::State &state) {
    ModelStore &store = Models();
    const int fd = ::open(store.flat.c_str(), O_RDONLY);
    std::vector<uint8_t> blob, model(store.modelBytes);
    int i = 0;
    for (auto _ : state) {
        if (!store.PreadUncompress(fd, size_t(i++ % kModels), blob, model)) {
            state.SkipWithError("pread or uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(model.data());
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(store.modelBytes));
}
BENCHMARK(BM_SceneModelRawPreadUncompress);

// 200,000 buildings on 1,000 loaded pages under the root, 1,000 pages of 200
// across 4 km, seen from 1.5 km above the middle looking down; their models
// are loaded.
struct EntityScene {
    static constexpr int kPages = 1000;
    static constexpr int kPerPage = 200;
    static constexpr int kEntities = kPages * kPerPage;
    static constexpr uint32_t kFrameTime = 100000;
    EntityScene() : layer(MyGUID{}), down(kSceneId, 1500.0) {
        CreatePCS(kSceneId, test::kSceneUtm50N);
        layer.SetSceneID(kSceneId);
        for (int i = 0; i < kModels; ++i)
            layer.AddModel(ModelId(i), CSceneModel::Create(CSceneModel::kBuilding, &layer,
                                                          ModelId(i)));
        std::mt19937 random(40);
        std::uniform_real_distribution<double> offset(-1.0, 1.0);
        test::IndexPage page(1 + kPages);
        std::vector<test::ChildRecord> leaves;
        for (int i = 0; i < kPages; ++i)
            leaves.push_back({uint32_t(i + 2), test::kCityX + 2000 * offset(random),
                              test::kCityY + 2000 * offset(random), 0.0, 150.0});
        page.Node(1, {}, leaves);
        for (int i = 0; i < kPages; ++i) {
            std::vector<test::EntityRecord> entities(kPerPage);
            for (int k = 0; k < kPerPage; ++k) {
                test::EntityRecord &e = entities[size_t(k)];
                e.model = ModelId(k % kModels);
                e.center[0] = leaves[size_t(i)].x + 100 * offset(random);
                e.center[1] = leaves[size_t(i)].y + 100 * offset(random);
                e.center[2] = 10.0;
                e.radius = 25.0;
                e.translate[0] = e.center[0];
                e.translate[1] = e.center[1];
            }
            page.Node(leaves[size_t(i)].id, entities, {});
        }
        {
            ScopedLock item(layer);
            ReadSceneIndexPage(page.Get().data(), page.Get().size(), *layer.GetRootNode());
        }
        // Seen by their last occlusion query just now: drawn, not queried
        // again (where a GL context gives queries at all).
        g_frameTime() = kFrameTime;
        for (CSceneNode *leaf : layer.GetRootNode()->GetChildList())
            for (CSceneEntity *entity : leaf->GetEntitylist()) {
                entity->SetOcclusionResult(1000, int32_t(kFrameTime));
                spheres.push_back({entity->GetCenterEP(), double(entity->GetRadius())});
            }
    }
    CSceneLayer layer;
    std::vector<std::pair<kmt::Vector3D, double>> spheres;
    scenebench::LookingDown down;
    const kmt::Vector3D &eye = down.eye;
    test::NadirView &view = down.view;
};

EntityScene &Entities() {
    static EntityScene scene;
    return scene;
}

void BM_SceneEntityCullSchedule(benchmark::State &state) {
    EntityScene &scene = Entities();
    g_frameTime() = EntityScene::kFrameTime;
    g_cullingView() = &scene.view;
    PublishEyePosition(scene.eye);
    uint32_t frame = 1;
    size_t drawn = 0;
    // A view keeps its visitor from frame to frame and empties its queues
    // before each cull pass (ViewLayout::CullView), so they keep their room.
    CullVisitor visitor;
    visitor.SetViewMask(255);
    for (auto _ : state) {
        visitor.Reset();
        scene.layer.accept(visitor);
        ScheduleSceneEntities(frame++, visitor);
        drawn = visitor.GetOpaqueQueue().size();
    }
    g_cullingView() = nullptr;
    if (drawn == 0)
        state.SkipWithError("nothing scheduled");
    state.counters["drawn"] = double(drawn);
    state.SetItemsProcessed(int64_t(state.iterations()) * EntityScene::kEntities);
}
BENCHMARK(BM_SceneEntityCullSchedule)->Unit(benchmark::kMillisecond);

void BM_PlainEntitySphereLoop(benchmark::State &state) {
    EntityScene &scene = Entities();
    size_t drawn = 0;
    // Kept from frame to frame, as the cull pass's queues are.
    std::vector<const kmt::Vector3D *> kept;
    for (auto _ : state) {
        kept.clear();
        for (const auto &[centre, radius] : scene.spheres) {
            if (scene.view.ClassifySphere(centre, radius) == 0)
                continue;
            const double distance = (centre - scene.eye).Length() - radius;
            if (distance <= 5000.0 && radius / std::max(distance, 1.0) >= 0.01)
                kept.push_back(&centre);
        }
        drawn = kept.size();
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["drawn"] = double(drawn);
    state.SetItemsProcessed(int64_t(state.iterations()) * EntityScene::kEntities);
}
BENCHMARK(BM_PlainEntitySphereLoop)->Unit(benchmark::kMillisecond);

} // namespace
