// A city of 16,777,216 buildings flown over at 300 m, corner to corner and
// back, with the cull pass, the loaders and the memory monitor running as in
// a viewer: the pages (and the models) come and go, and the memory stays far
// below what the city would take as objects.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "../scene/WideView.h"
#include "SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "render/MemoryMonitor.h"
#include "render/MemoryThresholds.h"
#include "render/RequestQueues.h"
#include "scene/CullLock.h"
#include "scene/CullVisitor.h"
#include "scene/VisitPriorityQueue.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneEntityScheduling.h"
#include "scenelayer/SceneModelLoader.h"
#include "scenelayer/SceneNodeLoader.h"
#include "support/GeneratedCity.h"
#include "support/FlightView.h"
#include "support/TestLoaderScene.h"

namespace {

// Peak resident set of the process, bytes.
uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Bytes the heap has handed out and not had back.
uint64_t LiveHeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class SceneLayerScaleTest : public test::SceneStoreTest {
protected:
    void SetUp() override {
        SceneStoreTest::SetUp();
        for (int i = 0; i < 3; ++i)
            m_savedThresholds[i] = MemoryThresholds::processMemory[i].load();
        LowerThresholds(128, 160, 192);
        // The peak resident set counts from here: another flight of this
        // process may have gone before, its freed heap given back first.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    static void LowerThresholds(uint32_t first, uint32_t second, uint32_t third) {
        MemoryThresholds::processMemory[0] = first;
        MemoryThresholds::processMemory[1] = second;
        MemoryThresholds::processMemory[2] = third;
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i)
            MemoryThresholds::processMemory[i] = m_savedThresholds[i];
        SceneStoreTest::TearDown();
    }
    uint32_t m_savedThresholds[3] = {};
};

// What a flight saw.
struct FlightFigures {
    uint64_t leafPagesLoaded = 0;
    size_t resident = 0, residentMax = 0;
    int32_t liveMax = 0, liveFellBy = 0;
    size_t modelsMax = 0, modelsFellBy = 0;
    // The memory monitor's pace against its highest threshold: how often
    // the estimate crossed it, how long after a crossing the first object
    // was reclaimed (at worst), the longest stretch above it, the objects
    // reclaimed, the steps taken above it while an object was old enough to
    // go and how many of them reclaimed, and the highest estimate.
    int crossings = 0;
    double worstFirstReclaimMs = 0, longestAboveMs = 0;
    uint64_t reclaimed = 0, stepsDue = 0, reclaimedDue = 0, estimateMaxMB = 0;
};

// The monitor's steps, as a loader thread runs them, timed against the
// highest threshold.
class TimedMonitor {
public:
    void Step() {
        // Above the highest threshold the monitor takes objects unvisited for
        // more than 10 frames; younger ones are in view and stay.
        VisitPriorityQueue &queue = ManagedObjectQueue();
        const uint32_t oldest = queue.OldestVisit(); // before the frame: never ahead of it
        const bool oldEnough = queue.Size() > 0 && g_frameNumber().load() - oldest > 10;
        const bool reclaimed = MonitorProcessMemory();
        const auto now = std::chrono::steady_clock::now();
        const uint64_t estimate = g_processMemoryEstimate.load();
        const bool above =
            estimate > uint64_t(MemoryThresholds::processMemory[2].load()) * 1048576;
        m_figures.estimateMaxMB = std::max(m_figures.estimateMaxMB, estimate >> 20);
        m_figures.reclaimed += reclaimed ? 1 : 0;
        m_figures.stepsDue += above && oldEnough ? 1 : 0;
        m_figures.reclaimedDue += above && oldEnough && reclaimed ? 1 : 0;
        if (above && !m_above) {
            ++m_figures.crossings;
            m_crossed = now;
            m_waiting = true;
        }
        if (above && m_waiting && reclaimed) {
            m_figures.worstFirstReclaimMs = std::max(m_figures.worstFirstReclaimMs, Ms(now));
            m_waiting = false;
        }
        if (above)
            m_figures.longestAboveMs = std::max(m_figures.longestAboveMs, Ms(now));
        m_above = above;
    }
    // Into the flight's figures, once the monitor has stopped.
    void Report(FlightFigures &figures) const {
        figures.crossings = m_figures.crossings;
        figures.worstFirstReclaimMs = m_figures.worstFirstReclaimMs;
        figures.longestAboveMs = m_figures.longestAboveMs;
        figures.reclaimed = m_figures.reclaimed;
        figures.stepsDue = m_figures.stepsDue;
        figures.reclaimedDue = m_figures.reclaimedDue;
        figures.estimateMaxMB = m_figures.estimateMaxMB;
    }

private:
    double Ms(std::chrono::steady_clock::time_point now) const {
        return std::chrono::duration<double, std::milli>(now - m_crossed).count();
    }
    FlightFigures m_figures;
    bool m_above = false, m_waiting = false;
    std::chrono::steady_clock::time_point m_crossed;
};

// Corner to corner of the generated city and back, 300 m above the roofs,
// one cull pass (and the scheduling of its entities) a frame, with the
// scene-node loader, the model loader (when `models`) and the memory monitor
// running. A loaded machine loads fewer pages a frame: the flight is
// repeated, at most four times, until `done` holds.
template <class Done>
FlightFigures Fly(test::GeneratedCity &city, CSceneLayer &layer, SceneTestWindow &window,
                  bool models, Done done) {
    constexpr int kFrames = 1000;
    const uint32_t sceneId = layer.GetSceneID();
    auto worldAt = [&](double x, double y, double altitude) {
        kmt::Vector3D point(x, y, altitude);
        ProjectedToWorld(point, sceneId);
        return point;
    };
    test::TestLoaderScene loaderScene;
    loaderScene.engine = &city;
    // The loaders work for the flight's window and stamp in its frames.
    loaderScene.window = &window.frame;
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        SceneNodeLoader work;
        while (!stop)
            work.Step(loaderScene);
    });
    std::thread modelLoader([&] {
        SceneModelLoader work;
        while (models && !stop)
            work.Step(loaderScene);
    });
    TimedMonitor timedMonitor;
    std::thread monitor([&] {
        FrameContextScope frame(window.frame);
        while (!stop) {
            timedMonitor.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const double west = test::GeneratedCity::kOriginX, south = test::GeneratedCity::kOriginY;
    const double extent = city.Extent();
    FrameContextScope frameScope(window.frame);
    test::FlightView view;
    CullingViewScope viewScope(&view);
    FlightFigures figures;
    int32_t previousLive = CSceneNode::LiveCount();
    size_t previousModels = layer.GetModelCount();
    for (int frame = 0; frame < kFrames * 4 && (frame < kFrames || !done(figures)); ++frame) {
        const int step = frame % kFrames;
        const double t = step < kFrames / 2 ? double(step) / (kFrames / 2)
                                            : double(kFrames - step) / (kFrames / 2);
        const kmt::Vector3D eye = worldAt(west + t * extent, south + t * extent, 310.0);
        // Looking ahead along the flight, 40 degrees down, 90 by 60 degrees:
        // the ground from about 100 m to 1.8 km ahead, 3.5 km wide far out.
        const double towards = step < kFrames / 2 ? 1.0 : 0.0;
        view.LookAhead(eye, worldAt(west + towards * extent, south + towards * extent, 310.0) - eye,
                       40.0, 45.0, 30.0);
        PublishEyePosition(eye);
        {
            ScopedLock cullLock(&CullLock());
            BeginRequestPass();
            CullVisitor visitor{&window};
            visitor.SetViewMask(255);
            layer.accept(visitor);
            ScheduleSceneEntities(window.frame.frameNumber.load(), visitor);
            EndRequestPass();
        }
        ++window.frame.frameNumber;
        const int32_t live = CSceneNode::LiveCount();
        figures.liveMax = std::max(figures.liveMax, live);
        figures.liveFellBy = std::max(figures.liveFellBy, previousLive - live);
        previousLive = live;
        const size_t modelCount = layer.GetModelCount();
        figures.modelsMax = std::max(figures.modelsMax, modelCount);
        if (modelCount < previousModels)
            figures.modelsFellBy = std::max(figures.modelsFellBy, previousModels - modelCount);
        previousModels = modelCount;
        figures.leafPagesLoaded = city.LeafPagesServed();
        figures.resident = layer.GetEntityCount() / 256;
        figures.residentMax = std::max(figures.residentMax, figures.resident);
        // A frame lasts until the node loader has taken the pass's requests
        // (at most 12 ms): a viewer's frames are no shorter than a loader's
        // nap. The model loader keeps its own pace meanwhile.
        const auto frameEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(12);
        while (SceneNodeRequestQueue.GetFrontCount() > 0 &&
               std::chrono::steady_clock::now() < frameEnd)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    loader.join();
    modelLoader.join();
    monitor.join();
    timedMonitor.Report(figures);
    ClearAllRequestQueues();
    return figures;
}

TEST_F(SceneLayerScaleTest, FlightOverSixteenMillionBuildings) {
    test::GeneratedCity city(4096, test::kSceneUtm50N);
    window.engine = &city;
    long code = 1;
    std::unique_ptr<CSceneLayer> layer(CSceneLayer::Create(L"generated", L"", code));
    ASSERT_TRUE(layer);
    ASSERT_EQ(8, city.Depth());
    // Until memory pressure has paged out all but a tenth of what loaded,
    // and half as many pages again as were ever resident at once have
    // loaded: pages left and came back while the flight went on.
    const FlightFigures f = Fly(city, *layer, window, false, [](const FlightFigures &f) {
        return f.liveFellBy > 0 && f.leafPagesLoaded > f.resident * 10 &&
               f.leafPagesLoaded * 2 > f.residentMax * 3;
    });
    std::printf("leaf pages loaded %llu, resident at the end %zu, at most %zu; SN up to %d, "
                "fell by up to %d; peak RSS %llu MB\n",
                static_cast<unsigned long long>(f.leafPagesLoaded), f.resident, f.residentMax,
                f.liveMax, f.liveFellBy, static_cast<unsigned long long>(PeakResidentBytes() >> 20));
    // Pages were paged out while the flight went on: over ten times as many
    // loaded as stay at the end, and half as many again as were ever
    // resident at once (the flight back loads the pages the way out left).
    EXPECT_GT(f.leafPagesLoaded, f.resident * 10);
    EXPECT_GT(f.leafPagesLoaded * 2, f.residentMax * 3);
    EXPECT_GT(f.liveFellBy, 0) << "no page was ever released";
    if (!kSanitized) {
        EXPECT_LT(PeakResidentBytes(), uint64_t(512) << 20);
    }
    layer->Release();
    window.engine = nullptr;
}

// The same city, each building of the 16.7 million using one of 262,144
// distinct models of 2,000 triangles (about 150 kB each, 37 GB together):
// models load, the monitor pages them out (their entities lose them) and
// the flight back asks for them again.
TEST_F(SceneLayerScaleTest, FlightWithAQuarterMillionModels) {
    test::GeneratedCity city(4096, test::kSceneUtm50N);
    city.DistinctModels(262144, 2000);
    // Lower still: what is in view keeps its models, and they are large.
    LowerThresholds(64, 96, 128);
    window.engine = &city;
    const uint64_t heapBefore = LiveHeapBytes();
    long code = 1;
    std::unique_ptr<CSceneLayer> layer(CSceneLayer::Create(L"generated", L"", code));
    ASSERT_TRUE(layer);
    const FlightFigures f = Fly(city, *layer, window, true, [&](const FlightFigures &f) {
        return f.modelsFellBy > 0 && city.ModelsServedAgain() > 0;
    });
    std::printf("models loaded %llu, again %llu; resident at most %zu, fell by up to %zu; "
                "peak RSS %llu MB\n",
                static_cast<unsigned long long>(city.ModelsServed()),
                static_cast<unsigned long long>(city.ModelsServedAgain()), f.modelsMax,
                f.modelsFellBy, static_cast<unsigned long long>(PeakResidentBytes() >> 20));
    std::printf("monitor: estimate up to %llu MB; above the highest threshold %d times, first "
                "reclaim at worst %.1f ms after, longest stretch above %.0f ms; %llu objects "
                "reclaimed, %llu of its %llu steps above it with an object due reclaimed\n",
                static_cast<unsigned long long>(f.estimateMaxMB), f.crossings,
                f.worstFirstReclaimMs, f.longestAboveMs,
                static_cast<unsigned long long>(f.reclaimed),
                static_cast<unsigned long long>(f.reclaimedDue),
                static_cast<unsigned long long>(f.stepsDue));
    EXPECT_GT(city.ModelsServed(), f.modelsMax) << "no model was ever paged out";
    EXPECT_GT(f.modelsFellBy, 0u);
    EXPECT_GT(city.ModelsServedAgain(), 0u) << "no model came back";
    // Above the highest threshold the monitor reclaims at its full pace, one
    // object a step whenever one is old enough (a refusing page costs a step
    // now and then). Sanitized builds start above it, their shadow memory
    // counted, before any object is old enough: only such steps count.
    EXPECT_GT(f.stepsDue, 0u);
    EXPECT_GE(f.reclaimedDue * 2, f.stepsDue) << "the monitor idled above its threshold";
    // That pace is fixed and the loader's is the machine's: the peak follows
    // the loader (380-530 MB on two busy cores; 670-940 MB on eight quiet
    // ones, up to 1.2 GB there after another flight in the same process), so
    // it is only bounded against runaway growth. A model paged out but not
    // freed shows in the heap below, not in the peak.
    if (!kSanitized) {
        EXPECT_LT(PeakResidentBytes(), uint64_t(2048) << 20);
    }
    layer->Release();
    layer.reset();
    window.engine = nullptr;
    // Everything the flight loaded went back to the heap: about 150 kB for
    // each of the thousands of models served.
    const uint64_t heapAfter = LiveHeapBytes();
    std::printf("heap before the layer %llu MB, after it %llu MB\n",
                static_cast<unsigned long long>(heapBefore >> 20),
                static_cast<unsigned long long>(heapAfter >> 20));
    if (!kSanitized) {
        EXPECT_LT(heapAfter, heapBefore + (uint64_t(64) << 20)) << "paged-out models were kept";
    }
}

} // namespace
