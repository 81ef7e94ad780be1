#include "FeatureLayer/CFeatureLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "FeatureLayer/FeatureBlockLoader.h"
#include "FeatureLayer/TestBlockKind.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "render/RequestQueues.h"
#include "scene/CullVisitor.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"
#include "support/TempFolder.h"
#include "support/TestLoaderScene.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCells = 9;
constexpr double kSpacing = 0.01; // degrees between cell centres

// One viewer window as the layers see it: its data engine, its served layer
// of kCells cells and the threads of its frames and of its block loader.
struct WindowUnderTest {
    WindowUnderTest(const std::wstring &store, int32_t layerId) {
        long result = 0;
        engine = OpenKelvoran(store, {}, result);
        window.engine = engine.get();
        info.sourceKind = 1;
        info.csCode = layerId;
        info.geographic = 1;
        layer = new CFeatureLayer();
        layer->SetFeatureInfo(&info);
        layer->SetScene(&window);
        layer->SetLayerStyle(test::ScopedPointBlockKind::Style(AltitudeClampToGround));
        std::vector<CFeatureBlockLinker> cells;
        for (int id = 0; id < kCells; ++id) {
            kmt::Vector3D center(0.0, kSpacing * (id / 3), kSpacing * (id % 3));
            GeodeticToWorld(center);
            cells.emplace_back(id, center, 500.0);
        }
        layer->SetBlockGrid(cells);
    }
    ~WindowUnderTest() { Stop(); }

    void Start() {
        frames = std::thread([this] {
            FrameContextScope scope(window.frame);
            kmt::Vector3D eye(5000.0, 0.0, 0.0);
            GeodeticToWorld(eye);
            WideView view(eye);
            while (!stop.load()) {
                ++window.frame.frameNumber;
                PublishEyePosition(eye);
                BeginRequestPass();
                {
                    CullingViewScope culling(&view);
                    CullVisitor visitor;
                    layer->Cull(visitor);
                }
                EndRequestPass();
                std::this_thread::sleep_for(1ms);
            }
        });
        loading = std::thread([this] {
            while (!stop.load())
                loader.Step(scene);
        });
    }
    void Stop() {
        stop = true;
        if (frames.joinable())
            frames.join();
        if (loading.joinable())
            loading.join();
    }
    int Loaded() const {
        int count = 0;
        for (int id = 0; id < kCells; ++id)
            count += layer->GetBlockState(uint64_t(id)) == CFeatureLayer::kBlockLoaded;
        return count;
    }

    SceneTestWindow window;
    std::unique_ptr<Kelvoran> engine;
    FEATUREINFO info;
    CFeatureLayer *layer = nullptr;
    test::TestLoaderScene scene;
    FeatureBlockLoader loader;
    std::atomic<bool> stop{false};
    std::thread frames;
    std::thread loading;
};

bool WaitFor(const std::function<bool()> &done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Two windows, each with a served layer of its own, cull and load at once on
// their own frame and loader threads over the shared request queue; then one
// window's layer is released and the window leaves while the other goes on
// loading again after a style change.
TEST(FeatureLayerConcurrencyTest, TwoWindowsCullAndLoadThenOneLeaves) {
    ClearAllRequestQueues();
    test::ScopedPointBlockKind kind;
    test::TempFolder folder;
    const std::wstring store = (folder / "store.db").wstring();
    long result = 0;
    std::unique_ptr<KelvoranWriter> writer = OpenKelvoranWriter(store, {.create = true}, result);
    ASSERT_TRUE(writer);
    for (int32_t layerId : {21, 22})
        for (int id = 0; id < kCells; ++id) {
            const std::vector<uint8_t> record = test::ScopedPointBlockKind::Record(
                {uint32_t(layerId * 100 + id)}, kSpacing * (id % 3), kSpacing * (id / 3));
            ASSERT_TRUE(writer->PutFeatureData(layerId, uint64_t(id), record.data(),
                                               int32_t(record.size())));
        }
    writer.reset();

    auto leaving = std::make_unique<WindowUnderTest>(store, 21);
    WindowUnderTest staying(store, 22);
    leaving->Start();
    staying.Start();
    EXPECT_TRUE(WaitFor([&] { return leaving->Loaded() == kCells && staying.Loaded() == kCells; }))
        << leaving->Loaded() << " " << staying.Loaded();

    // The leaving window's frames end, its layer is released (no more culls
    // or loads), and the window goes once no request names the layer.
    leaving->Stop();
    CFeatureLayer *released = leaving->layer;
    released->Release();
    EXPECT_TRUE(WaitFor([&] { return released->GetPendingRequests().IsIdle(); }));
    delete released;
    leaving.reset();

    // The other window reloads every cell under a new style meanwhile.
    staying.layer->SetLayerStyle(test::ScopedPointBlockKind::Style(AltitudeClampToGround));
    for (int id = 0; id < kCells; ++id)
        staying.layer->SetBlockState(uint64_t(id), CFeatureLayer::kBlockNotRequested);
    EXPECT_TRUE(WaitFor([&] { return staying.Loaded() == kCells; }));
    EXPECT_TRUE(staying.layer->GetGeometryProxy(2200 + 4));
    staying.Stop();
    ClearAllRequestQueues();
    delete staying.layer;
}

} // namespace
