// The scene layer under its four threads at once: the host asking for entity
// proxies (and closing and reopening the layer), the scene-node loader, the
// memory monitor paging nodes out, and the cull pass walking the index and
// requesting pages. Run under ThreadSanitizer in CI.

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
#include "render/RequestQueues.h"
#include "scene/CullLock.h"
#include "scene/CullVisitor.h"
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

TEST_F(SceneLayerConcurrencyTest, HostLoaderMonitorAndCullPass) {
    PutCity();
    long code = 0;
    std::unique_ptr<CSceneLayer> layer(CSceneLayer::Create(kCity, kPassword, code));
    ASSERT_TRUE(layer);
    kmt::Vector3D centre(test::kCityX, test::kCityY, 0.0);
    ProjectedToWorld(centre, m_sceneId);
    // Over the city, and now and then 100 km up, where its pages are too
    // small to be visited and the monitor may take them.
    const kmt::Vector3D nearEye = centre * ((centre.Length() + 300.0) / centre.Length());
    const kmt::Vector3D farEye = centre * ((centre.Length() + 1e5) / centre.Length());

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0}, reclaimed{0}, loads{0};
    test::TestLoaderScene loaderScene;
    loaderScene.engine = m_engine.get();

    std::thread cull([&] {
        FrameContextScope frame(window.frame);
        WideView view(nearEye);
        CullingViewScope scope(&view);
        while (!stop) {
            PublishEyePosition((passes / 20) % 2 ? farEye : nearEye);
            {
                ScopedLock cullLock(&CullLock());
                BeginRequestPass();
                CullVisitor visitor{&window};
                visitor.SetViewMask(255);
                layer->accept(visitor);
                EndRequestPass();
            }
            ++window.frame.frameNumber;
            ++passes;
            std::this_thread::yield();
        }
    });
    std::thread loader([&] {
        SceneNodeLoader work;
        while (!stop) {
            work.Step(loaderScene);
            ++loads;
            std::this_thread::yield();
        }
    });
    std::thread monitor([&] {
        FrameContextScope frame(window.frame);
        while (!stop) {
            if (ManagedObjectQueue().CleanUp(1, window.frame.frameNumber.load()))
                ++reclaimed;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::mt19937 random(39);
    int proxies = 0;
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + kRunLimit && (now < start + kRunTime || reclaimed.load() == 0);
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
    stop = true;
    cull.join();
    loader.join();
    monitor.join();
    ClearAllRequestQueues();

    EXPECT_GT(passes.load(), 10);
    EXPECT_GT(proxies, 50);
    EXPECT_GT(reclaimed.load(), 0) << "the monitor never paged a node out";
    layer->Release();
}

} // namespace
