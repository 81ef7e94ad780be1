// The scene layer under its four threads at once: the host asking for entity
// proxies (and closing and reopening the layer), the scene-node loader, the
// memory monitor paging nodes out, and the cull pass walking the index and
// requesting pages; and the host's picks among them. Run under
// ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "../scenelayer/SceneLayerFixture.h"
#include "WideView.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "render/RequestQueues.h"
#include "scene/CullLock.h"
#include "scene/CullVisitor.h"
#include "scene/SceneLock.h"
#include "scene/VisitPriorityQueue.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneNodeLoader.h"
#include "support/TestLoaderScene.h"

namespace {

// At least this long, and on until the monitor has paged a node out (a
// loaded machine runs fewer passes), within the limit.
constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr auto kRunLimit = std::chrono::seconds(20);

class SceneLayerConcurrencyTest : public test::SceneStoreTest {
protected:
    // Root -> 4 children -> 4 grandchildren each, every node its own page
    // with 8 entities, 100 m apart around the city centre.
    void PutCity() {
        uint32_t next = 2;
        std::vector<test::ChildRecord> level1;
        for (int i = 0; i < 4; ++i)
            level1.push_back({next++, test::kCityX + 400.0 * (i - 1.5), test::kCityY, 0.0, 400.0});
        PutNode(1, level1);
        for (const test::ChildRecord &child : level1) {
            std::vector<test::ChildRecord> level2;
            for (int j = 0; j < 4; ++j)
                level2.push_back({next++, child.x, child.y + 100.0 * (j - 1.5), 0.0, 100.0});
            PutNode(child.id, level2);
            for (const test::ChildRecord &leaf : level2)
                PutNode(leaf.id, {});
        }
    }
    void PutNode(uint32_t id, const std::vector<test::ChildRecord> &children) {
        std::vector<test::EntityRecord> entities(8);
        for (test::EntityRecord &entity : entities) {
            entity.model = (uint64_t(m_sceneId) << 32) | id;
            m_guids.push_back(entity.guid);
        }
        test::IndexPage page(1);
        page.Node(id, entities, children);
        PutPage(m_sceneId, id, page.Blob());
    }

    std::vector<MyGUID> m_guids;
};

// The loader, the memory monitor and the cull pass on their own threads,
// over the city seen from above and now and then from 100 km up, where its
// pages are too small to be visited and the monitor may take them.
class CityThreads {
public:
    CityThreads(SceneTestWindow &window, Kelvoran *engine, CSceneLayer &layer, uint32_t sceneId)
        : m_window(window), m_layer(layer) {
        kmt::Vector3D centre(test::kCityX, test::kCityY, 0.0);
        ProjectedToWorld(centre, sceneId);
        nearEye = centre * ((centre.Length() + 300.0) / centre.Length());
        farEye = centre * ((centre.Length() + 1e5) / centre.Length());
        m_loaderScene.engine = engine;
        m_cull = std::thread([this] { CullPasses(); });
        m_loader = std::thread([this] {
            SceneNodeLoader work;
            while (!m_stop) {
                work.Step(m_loaderScene);
                std::this_thread::yield();
            }
        });
        m_monitor = std::thread([this] {
            FrameContextScope frame(m_window.frame);
            while (!m_stop) {
                if (ManagedObjectQueue().CleanUp(1, m_window.frame.frameNumber.load()))
                    ++reclaimed;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~CityThreads() { Stop(); }
    void Stop() {
        m_stop = true;
        for (std::thread *t : {&m_cull, &m_loader, &m_monitor})
            if (t->joinable())
                t->join();
        ClearAllRequestQueues();
    }

    kmt::Vector3D nearEye, farEye;
    std::atomic<int> passes{0}, reclaimed{0};

private:
    void CullPasses() {
        FrameContextScope frame(m_window.frame);
        WideView view(nearEye);
        CullingViewScope scope(&view);
        while (!m_stop) {
            PublishEyePosition((passes / 20) % 2 ? farEye : nearEye);
            {
                ScopedLock cullLock(&CullLock());
                BeginRequestPass();
                CullVisitor visitor{&m_window};
                visitor.SetViewMask(255);
                m_layer.accept(visitor);
                EndRequestPass();
            }
            ++m_window.frame.frameNumber;
            ++passes;
            std::this_thread::yield();
        }
    }

    SceneTestWindow &m_window;
    CSceneLayer &m_layer;
    test::TestLoaderScene m_loaderScene;
    std::atomic<bool> m_stop{false};
    std::thread m_cull, m_loader, m_monitor;
};

TEST_F(SceneLayerConcurrencyTest, HostLoaderMonitorAndCullPass) {
    PutCity();
    long code = 0;
    std::unique_ptr<CSceneLayer> layer(CSceneLayer::Create(kCity, kPassword, code));
    ASSERT_TRUE(layer);
    CityThreads threads(window, m_engine.get(), *layer, m_sceneId);

    std::mt19937 random(39);
    int proxies = 0;
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + kRunLimit && (now < start + kRunTime || threads.reclaimed.load() == 0);
    };
    while (running()) {
        const MyGUID &guid = m_guids[random() % m_guids.size()];
        CEntityProxy *proxy = layer->GetEntityProxy(guid);
        ASSERT_NE(nullptr, proxy);
        EXPECT_EQ(guid, proxy->GetGUID());
        proxy->GetEntity();
        ++proxies;
        if (proxies % 200 == 0) {
            // The reset of a reopened layer deletes its proxies: the host
            // holds none across it and waits for the cull pass to make it.
            layer->Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            layer->Open();
            while (layer->GetZkFileStatus() != CSceneLayer::kOpen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    threads.Stop();

    EXPECT_GT(threads.passes.load(), 10);
    EXPECT_GT(proxies, 50);
    EXPECT_GT(threads.reclaimed.load(), 0) << "the monitor never paged a node out";
    layer->Release();
}

// The host's picks (under the scene lock, as the facades walk the tree)
// while the loader fills nodes, the monitor pages them out and the cull pass
// walks the index: every kind of pick reads only loaded nodes.
TEST_F(SceneLayerConcurrencyTest, HostPicksWhileNodesLoadAndLeave) {
    PutCity();
    long code = 0;
    std::unique_ptr<CSceneLayer> layer(CSceneLayer::Create(kCity, kPassword, code));
    ASSERT_TRUE(layer);
    CityThreads threads(window, m_engine.get(), *layer, m_sceneId);
    kmt::Vector3D ground(test::kCityX, test::kCityY, 0.0);
    ProjectedToWorld(ground, m_sceneId);
    const kmt::Vector3D down = -ground * (1.0 / ground.Length());

    int picks = 0;
    size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + kRunLimit && (now < start + kRunTime || threads.reclaimed.load() == 0);
    };
    while (running()) {
        ScopedLock sceneLock(&SceneLock());
        IntersectRayVisitor ray(threads.nearEye, down, 1);
        layer->accept(ray);
        // Entities have no model here: only a circle holding an entity's
        // whole sphere finds it.
        Intersect2DCircleVisitor circle(0.0, 0.0, 300.0, 0);
        circle.center = ground;
        circle.centerDirection = ground * (1.0 / ground.Length());
        layer->accept(circle);
        found += circle.hitIds.size();
        Intersect3DBoxVisitor box(ground, 500.0, 500.0, 100.0, 1);
        layer->accept(box);
        IntersectSphereVisitor sphere(ground, 300.0, 0);
        layer->accept(sphere);
        ++picks;
    }
    threads.Stop();
    EXPECT_GT(threads.passes.load(), 10);
    EXPECT_GT(picks, 50);
    EXPECT_GT(found, 0u) << "no pick ever met a loaded node";
    layer->Release();
}

} // namespace
