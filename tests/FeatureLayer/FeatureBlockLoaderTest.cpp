#include "FeatureLayer/FeatureBlockLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "TestBlockKind.h"
#include "FeatureLayer/FeatureRequestData.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "render/LoaderState.h"
#include "render/MemoryMonitor.h"
#include "render/MemoryThresholds.h"
#include "render/RequestQueues.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTestWindow.h"
#include "support/LoaderStoreTest.h"
#include "support/ReportLogCapture.h"

namespace {

constexpr uint64_t kBlock = 17;

class FeatureBlockLoaderTest : public test::LoaderStoreTest {
protected:
    void SetUp() override {
        LoaderStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        m_info.sourceKind = 1;
        m_info.csCode = 3;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetScene(&m_window);
        m_layer.SetBlockGrid({Cell(kBlock), Cell(99), Cell(5)});
        m_window.engine = m_engine.get();
        const uint8_t record[] = {4, 0, 0, 0, 0};
        ASSERT_TRUE(m_writer->PutFeatureData(3, kBlock, record, sizeof record));
    }
    static CFeatureBlockLinker Cell(int64_t id) {
        return CFeatureBlockLinker(id, kmt::Vector3D(6378137.0, 0.0, 0.0), 1000.0);
    }
    void Queue(uint64_t block) {
        QueueOne(FeatureBlockRequestQueue, new FeatureRequestData(&m_layer, block));
    }
    // One request through the loader: the state it leaves.
    uint8_t Load(uint64_t block) {
        Queue(block);
        m_loader.Step(m_scene);
        return m_layer.GetBlockState(block);
    }

    test::ReportLogCapture m_log;
    SceneTestWindow m_window;
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
    FeatureBlockLoader m_loader;
};

// What each request leaves in the layer's grid. No block kind is built yet,
// so a fetched record ends failed like a missing one.
TEST_F(FeatureBlockLoaderTest, BlockStatesByCase) {
    struct Case {
        const char *name;
        uint8_t before;
        int32_t sourceKind;
        bool released;
        bool windowGone;
        uint8_t after;
    };
    const Case cases[] = {
        {"unknown id: dropped", CFeatureLayer::kBlockUnknown, 1, false, false,
         CFeatureLayer::kBlockUnknown},
        {"loaded already", CFeatureLayer::kBlockLoaded, 1, false, false,
         CFeatureLayer::kBlockLoaded},
        {"served record", 0, 1, false, false, CFeatureLayer::kBlockFailed},
        {"local source, not read", 0, 0, false, false, CFeatureLayer::kBlockFailed},
        {"unknown source kind", 0, 7, false, false, CFeatureLayer::kBlockFailed},
        {"released layer", 0, 1, true, false, CFeatureLayer::kBlockLoading},
        {"window gone: left alone", 0, 1, false, true, CFeatureLayer::kBlockNotRequested},
    };
    uint64_t count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CFeatureLayer layer;
        FEATUREINFO info;
        info.sourceKind = c.sourceKind;
        info.csCode = 3;
        layer.SetFeatureInfo(&info);
        layer.SetReleaseFrame(c.released ? 1200 : 0);
        auto gone = std::make_unique<SceneTestWindow>();
        layer.SetScene(c.windowGone ? static_cast<ISceneWindow *>(gone.get()) : &m_window);
        gone.reset();
        if (c.before != CFeatureLayer::kBlockUnknown) {
            layer.SetBlockGrid({Cell(int64_t(kBlock))});
            layer.SetBlockState(kBlock, c.before);
        }
        QueueOne(FeatureBlockRequestQueue, new FeatureRequestData(&layer, kBlock));
        m_loader.Step(m_scene);
        EXPECT_EQ(layer.GetBlockState(kBlock), c.after);
        EXPECT_TRUE(layer.GetPendingRequests().IsIdle()); // the request was consumed
        EXPECT_EQ(m_loader.GetCount(), ++count); // dropped requests count too
    }
}

TEST_F(FeatureBlockLoaderTest, EngineFailuresFailTheBlock) {
    m_engine->InjectFault(kelvoran::Operation::GetFeatureData, kelvoran::Fault::Throw, 1);
    EXPECT_EQ(Load(kBlock), CFeatureLayer::kBlockFailed);
    EXPECT_TRUE(m_log.Contains(L"Exception: Kelvoran::getFeatureData(17,3)"));

    EXPECT_EQ(Load(99), CFeatureLayer::kBlockFailed); // no record in the store

    m_window.engine = nullptr;
    EXPECT_EQ(Load(5), CFeatureLayer::kBlockFailed);
}

// The queue is shared by the windows: a cell loads for its layer's window
// (that window's data engine, scene and overlay), whichever window's loader
// took the request.
TEST_F(FeatureBlockLoaderTest, ACellLoadsForItsLayersWindow) {
    test::ScopedPointBlockKind kind;
    m_layer.SetLayerStyle(test::ScopedPointBlockKind::Style(AltitudeClampToGround));
    const std::vector<uint8_t> record = test::ScopedPointBlockKind::Record({8});
    ASSERT_TRUE(m_writer->PutFeatureData(3, 5, record.data(), int32_t(record.size())));
    m_scene.engine = nullptr; // the loader's own window has no data engine
    m_window.frame.frameNumber = 5000;
    EXPECT_EQ(Load(5), CFeatureLayer::kBlockLoaded);
    ASSERT_TRUE(m_layer.HasBlock(5));
    CGeometryProxy *proxy = m_layer.GetGeometryProxy(8);
    ASSERT_TRUE(proxy);
    ASSERT_EQ(m_window.overlayAdds.size(), 1u);
    auto *block = dynamic_cast<CFeatureBlock *>(m_window.overlayAdds.front());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetScene(), &m_window);
    EXPECT_TRUE(block->IsInside(8));
    // Its first visit counts in that window's frames, not the loader's.
    m_window.frame.frameNumber += 11;
    EXPECT_EQ(block->IdleFrames(), 11u);
}

// Above the fourth memory threshold the loader takes no request until the
// estimate falls or the loaders stop.
TEST_F(FeatureBlockLoaderTest, WaitsAboveTheFourthThreshold) {
    const uint32_t saved = MemoryThresholds::processMemory[3].load();
    MemoryThresholds::processMemory[3] = 1;
    g_processMemoryEstimate = 4ull << 20;
    Queue(kBlock);
    std::thread step([&] { m_loader.Step(m_scene); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_layer.GetBlockState(kBlock), CFeatureLayer::kBlockNotRequested);
    EXPECT_EQ(m_loader.GetCount(), 0u);
    g_processMemoryEstimate = 0;
    step.join();
    MemoryThresholds::processMemory[3] = saved;
    EXPECT_EQ(m_layer.GetBlockState(kBlock), CFeatureLayer::kBlockFailed);
    EXPECT_EQ(m_loader.GetCount(), 1u);

    // Stopping the loaders ends the wait without taking a request.
    MemoryThresholds::processMemory[3] = 1;
    g_processMemoryEstimate = 4ull << 20;
    m_scene.running = false;
    m_loader.Step(m_scene);
    MemoryThresholds::processMemory[3] = saved;
    g_processMemoryEstimate = 0;
    EXPECT_EQ(m_loader.GetCount(), 1u);
}

} // namespace
