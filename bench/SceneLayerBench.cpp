// Scene layers:
// - index paging with pages of 200 entities: the store's fetch plus the
//   envelope's unpack, against a raw pread of the same blob bytes from one
//   flat file (warm cache) plus zlib's uncompress (goal: at least 0.8 of its
//   rate); and the whole read into nodes and entities (each entity's centre
//   through ProjectedToWorld), zlib and stored pages, in MB/s and per entity;
// - the cull pass's walk of 100,000 loaded nodes against a plain
//   sphere-frustum loop over the same spheres (goal: at most 3x its time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "core/ProjectedCoordinates.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "scene/CullVisitor.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "core/CCoordSystem.h"
#include "scenelayer/SceneBlobs.h"
#include "SceneBenchSupport.h"
#include "support/NadirView.h"
#include "support/ScenePages.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kSceneId = 39;
constexpr int kPages = 64;
constexpr int kEntitiesPerPage = 200;

std::vector<uint8_t> PageOf(uint32_t nodeId) {
    std::vector<test::EntityRecord> entities(kEntitiesPerPage);
    for (int i = 0; i < kEntitiesPerPage; ++i) {
        entities[i].model = (uint64_t(kSceneId) << 32) | uint64_t(i % 9);
        entities[i].center[0] += (i % 20) * 20.0;
        entities[i].center[1] += (i / 20) * 20.0;
    }
    test::IndexPage page(1);
    page.Node(nodeId, entities, {});
    return page.Get();
}

// The pages in a store, and the same blobs in one flat file.
struct PagedStore : scenebench::FlatBlobStore {
    explicit PagedStore(bool compress)
        : FlatBlobStore(kelvoran::BlobTable::SpatialIndex, BlobEnvelope::kSpatialIndex, Pages(),
                        compress),
          pageBytes(payloadBytes) {}
    static std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Pages() {
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pages;
        for (int i = 0; i < kPages; ++i)
            pages.push_back({SceneIndexKey(kSceneId, uint32_t(i + 1)), PageOf(uint32_t(i + 1))});
        return pages;
    }
    size_t pageBytes;
};

PagedStore &Store(bool compress) {
    static PagedStore zlib(true), stored(false);
    return compress ? zlib : stored;
}

void BM_SceneIndexFetchUnpack(benchmark::State &state) {
    PagedStore &store = Store(true);
    std::vector<uint8_t> page;
    int i = 0;
    for (auto _ : state) {
        FILEHANDLE handle;
        const uint64_t key = SceneIndexKey(kSceneId, uint32_t(i++ % kPages + 1));
        store.engine->getSpatialIndex(handle, key);
        UnpackSceneBlob(handle.data(), handle.length(), page);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(store.pageBytes / kPages));
}
BENCHMARK(BM_SceneIndexFetchUnpack);

void BM_SceneIndexRawPreadUncompress(benchmark::State &state) {
    PagedStore &store = Store(true);
    const int fd = ::open(store.flat.c_str(), O_RDONLY);
    std::vector<uint8_t> blob, page(store.pageBytes);
    int i = 0;
    for (auto _ : state) {
        if (!store.PreadUncompress(fd, size_t(i++ % kPages), blob, page)) {
            state.SkipWithError("pread or uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(page.data());
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(store.pageBytes / kPages));
}
BENCHMARK(BM_SceneIndexRawPreadUncompress);

// Fetch, unpack and read into a node with its entities, placed in the world.
void BM_SceneIndexReadIntoNodes(benchmark::State &state) {
    const bool compress = state.range(0) != 0;
    PagedStore &store = Store(compress);
    CreatePCS(kSceneId, test::kSceneUtm50N);
    CSceneLayer layer{MyGUID{}};
    layer.SetSceneID(kSceneId);
    int i = 0;
    for (auto _ : state) {
        CSceneNode node(uint32_t(i++ % kPages + 1), nullptr, &layer);
        ScopedLock item(layer);
        LoadSceneNodeIndex(store.engine.get(), &node, kSceneId);
        state.PauseTiming();
        node.Release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(store.pageBytes / kPages));
    // Seconds per entity (printed with its unit prefix, u for microseconds).
    state.counters["per_entity"] =
        benchmark::Counter(double(state.iterations()) * kEntitiesPerPage,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(compress ? "zlib" : "stored");
}
BENCHMARK(BM_SceneIndexReadIntoNodes)->Arg(1)->Arg(0);

// 100,000 loaded nodes under the city's root, read from one page: 1,000
// inner nodes of 99 leaves each, seen from 2 km above the city looking down.
struct CullScene {
    static constexpr int kInner = 1000;
    static constexpr int kLeaves = 99;
    static constexpr int kNodes = kInner * (kLeaves + 1);
    CullScene() : layer(MyGUID{}), down(kSceneId, 2000.0) {
        CreatePCS(kSceneId, test::kSceneUtm50N);
        layer.SetSceneID(kSceneId);
        std::mt19937 random(39);
        std::uniform_real_distribution<double> offset(-1.0, 1.0);
        test::IndexPage page(1 + kInner * (kLeaves + 1));
        std::vector<test::ChildRecord> inner;
        uint32_t id = 2;
        for (int i = 0; i < kInner; ++i)
            inner.push_back({id++, test::kCityX + 10000 * offset(random),
                             test::kCityY + 10000 * offset(random), 0.0, 400.0});
        page.Node(1, {}, inner);
        std::vector<std::vector<test::ChildRecord>> leaves(kInner);
        for (int i = 0; i < kInner; ++i) {
            for (int j = 0; j < kLeaves; ++j)
                leaves[i].push_back({id++, inner[i].x + 300 * offset(random),
                                     inner[i].y + 300 * offset(random), 0.0, 40.0});
            page.Node(inner[i].id, {}, leaves[i]);
        }
        for (const auto &group : leaves)
            for (const test::ChildRecord &leaf : group)
                page.Node(leaf.id, {}, {});
        ScopedLock item(layer);
        ReadSceneIndexPage(page.Get().data(), page.Get().size(), *layer.GetRootNode());
        std::vector<CSceneNode *> stack{layer.GetRootNode()};
        while (!stack.empty()) {
            CSceneNode *node = stack.back();
            stack.pop_back();
            for (CSceneNode *child : node->GetChildList()) {
                spheres.push_back({child->GetCenter(), child->GetRadius()});
                stack.push_back(child);
            }
        }
    }
    CSceneLayer layer;
    std::vector<std::pair<kmt::Vector3D, double>> spheres;
    scenebench::LookingDown down;
    const kmt::Vector3D &eye = down.eye;
    test::NadirView &view = down.view;
};

CullScene &Scene() {
    static CullScene scene;
    return scene;
}

void BM_SceneCullWalk(benchmark::State &state) {
    CullScene &scene = Scene();
    g_cullingView() = &scene.view;
    PublishEyePosition(scene.eye);
    for (auto _ : state) {
        CullVisitor visitor;
        visitor.SetViewMask(255);
        scene.layer.accept(visitor);
    }
    g_cullingView() = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * CullScene::kNodes);
}
BENCHMARK(BM_SceneCullWalk);

void BM_PlainSphereFrustumLoop(benchmark::State &state) {
    CullScene &scene = Scene();
    for (auto _ : state) {
        int inside = 0;
        for (const auto &[centre, radius] : scene.spheres) {
            const double distance = (centre - scene.eye).Length();
            if (scene.view.ClassifySphere(centre, radius) != 0 &&
                radius / std::max(distance - radius, 30.0) >= 0.01)
                ++inside;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CullScene::kNodes);
}
BENCHMARK(BM_PlainSphereFrustumLoop);

} // namespace
