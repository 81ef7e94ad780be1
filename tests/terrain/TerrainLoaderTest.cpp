// The terrain loader loop and the heights read from cached elevation tiles.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include "TerrainCamera.h"
#include "TerrainStoreDouble.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/TerrainPackage.h"
#include "support/OffscreenTarget.h"
#include "terrain/CTerrainDiamond.h"
#include "terrain/CTerrainManager.h"
#include "terrain/CTerrainRegion.h"
#include "terrain/TilePyramid.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 60s;

// Waits for a condition, polling; false when it did not come in time.
template <class Condition> bool WaitFor(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kGenerous;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A started manager (GL context current) whose loader thread runs as the
// scene's does: ProcessTileRequests again and again while the flag is set.
class TerrainLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        std::vector<uint8_t> world(size_t(2048) * 1024 * 4, 128);
        m_terrain.SetBaseGlobeImage(world.data(), 2048, 1024);
        m_terrain.Init();
        m_terrain.SetRunningFlag(&m_running);
    }
    void TearDown() override {
        StopLoader();
        m_terrain.SetRunningFlag(nullptr);
        m_terrain.Destroy();
    }
    void StartLoader() {
        m_loader = std::async(std::launch::async, [this] {
            while (m_running.load())
                m_terrain.ProcessTileRequests();
        });
    }
    // What the scene does to park its loader: clear the flag, wake it.
    void StopLoader() {
        m_running = false;
        m_terrain.WakeLoader();
        if (m_loader.valid())
            m_loader.get();
    }
    // What the loader does with one popped request: composes the tile and
    // queues its result.
    void Serve(int64_t tileId, uint8_t image, uint8_t heights) {
        const uint8_t *pixels = nullptr;
        const float *grid = nullptr;
        uint8_t overlay = 0;
        m_terrain.BuildTileData(tileId, image, heights, pixels, grid, overlay);
        Queue().Push(tileId, image, heights, pixels, grid, overlay);
        Engine().EndTileRequest();
    }
    CTerrainLodEngine &Engine() { return m_terrain.GetLodEngine(); }
    TerrainTileResultQueue &Queue() { return Engine().ResultQueue(); }
    // After a frame that changed something: the quiet frames until the whole
    // pool has been ranked again are not settled, the one after them is.
    void ExpectSettledOnceThePoolIsRankedAgain(const test::TerrainCamera &camera) {
        const int rankingFrames =
            (CTerrainLodEngine::kPoolSize + CTerrainLodEngine::kReRankSlots - 1) /
            CTerrainLodEngine::kReRankSlots;
        for (int f = 1; f < rankingFrames; ++f) {
            camera.Frame(Engine());
            EXPECT_FALSE(m_terrain.IsSettled()) << "quiet frame " << f;
        }
        camera.Frame(Engine());
        EXPECT_TRUE(m_terrain.IsSettled());
    }
    int RootsWith(uint8_t state) {
        int n = 0;
        for (int r = 0; r < 32; ++r)
            n += Engine().Root(r)->grid.state == state ? 1 : 0;
        return n;
    }

    test::OffscreenTarget m_target{16, 16};
    CTerrainManager m_terrain;
    std::atomic<bool> m_running{true};
    std::future<void> m_loader;
};

TEST_F(TerrainLoaderTest, ServesEveryRequestAndEveryResultIsApplied) {
    // The 32 roots are asked for at start-up: more images than the queue
    // holds, so the loader waits for the render thread in between.
    EXPECT_EQ(32, Engine().PendingRequests());
    StartLoader();
    ASSERT_TRUE(WaitFor([&] {
        Queue().ApplyAll(Engine());
        return RootsWith(TerrainHeightGrid::kNoElevation) == 32;
    }));
    EXPECT_EQ(0, Engine().PendingRequests());
    for (int r = 0; r < 32; ++r)
        EXPECT_NE(0, Engine().Root(r)->texture.GetState()) << r;
}

TEST_F(TerrainLoaderTest, AParkedLoaderLeavesAFullQueueAndAResetAppliesNothing) {
    StartLoader();
    // Nothing is applied: the loader fills the image slots and blocks.
    ASSERT_TRUE(WaitFor(
        [&] { return Queue().PendingRecords() == TerrainTileResultQueue::kImageSlots; }));
    const auto start = std::chrono::steady_clock::now();
    m_running = false;
    m_terrain.WakeLoader();
    ASSERT_EQ(std::future_status::ready, m_loader.wait_for(kGenerous));
    m_loader.get();
    const auto parked = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(TerrainTileResultQueue::kImageSlots, Queue().PendingRecords());
    RecordProperty("parkMicroseconds",
                   int(std::chrono::duration_cast<std::chrono::microseconds>(parked).count()));

    m_terrain.Reset();
    EXPECT_EQ(0, Queue().PendingRecords());
    Queue().ApplyAll(Engine());
    EXPECT_EQ(0, RootsWith(TerrainHeightGrid::kNoElevation));
    EXPECT_EQ(32, Engine().PendingRequests()); // asked for again

    // Running again, the loader serves them.
    m_running = true;
    StartLoader();
    ASSERT_TRUE(WaitFor([&] {
        Queue().ApplyAll(Engine());
        return RootsWith(TerrainHeightGrid::kNoElevation) == 32;
    }));
}

TEST_F(TerrainLoaderTest, ARequestTheLoaderIsComposingKeepsTheTerrainUnsettled) {
    // The camera far above: the 32 roots stay the whole mesh.
    const test::TerrainCamera camera = test::TerrainCamera::Above(10, 10, 4e7);
    camera.Frame(Engine());
    EXPECT_FALSE(m_terrain.IsSettled()) << "32 requests pending";

    // The loader popped every request and composes them: nothing pending,
    // nothing queued, and still not settled.
    std::vector<int64_t> popped;
    int64_t tileId = 0;
    uint8_t image = 0, heights = 0;
    while (Engine().PopTileRequest(tileId, image, heights))
        popped.push_back(tileId);
    ASSERT_EQ(32u, popped.size());
    camera.Frame(Engine());
    ASSERT_EQ(0, Engine().PendingRequests());
    ASSERT_EQ(0, Queue().PendingRecords());
    ASSERT_EQ(0, Engine().LastFrameStats().splits + Engine().LastFrameStats().merges);
    EXPECT_EQ(32, Engine().TilesInFlight());
    EXPECT_FALSE(m_terrain.IsSettled());

    // Its results reach the queue one after the other; the frame that
    // applies the last is not settled, nor are the quiet frames after it
    // until the whole pool has been ranked again; then it is.
    for (size_t i = 0; i < popped.size(); ++i) {
        Serve(popped[i], 1, 1);
        if (Queue().PendingRecords() == TerrainTileResultQueue::kImageSlots) {
            camera.Frame(Engine());
            EXPECT_FALSE(m_terrain.IsSettled()) << i;
        }
    }
    camera.Frame(Engine());
    EXPECT_FALSE(m_terrain.IsSettled()) << "results applied in this frame";
    ExpectSettledOnceThePoolIsRankedAgain(camera);
    EXPECT_EQ(32, RootsWith(TerrainHeightGrid::kNoElevation));
}

// A host that moves the camera and then waits for the settled terrain must
// not be answered for the place it left: the ranks computed from the old eye
// are read again only one slice of the pool per frame.
TEST_F(TerrainLoaderTest, AMovedEyeKeepsTheTerrainUnsettledUntilThePoolIsRankedAgain) {
    // Far above: the 32 roots stay the whole mesh wherever the eye moves.
    const test::TerrainCamera before = test::TerrainCamera::Above(10, 10, 4e7);
    StartLoader();
    ASSERT_TRUE(WaitFor([&] {
        before.Frame(Engine());
        return Engine().TilesInFlight() == 0 && m_terrain.IsSettled();
    }));
    StopLoader();

    const test::TerrainCamera after = test::TerrainCamera::Above(10.01, 10, 4e7);
    Engine().NoteViewMoved();
    after.Frame(Engine());
    ASSERT_EQ(0, Engine().LastFrameStats().splits + Engine().LastFrameStats().merges)
        << "only the move may keep it unsettled";
    EXPECT_FALSE(m_terrain.IsSettled()) << "the frame of the move";
    ExpectSettledOnceThePoolIsRankedAgain(after);
}

// A host captures once the terrain says it has settled: from then on, with
// the camera held still, nothing may change. Queued diamonds are ranked
// again one slice of the pool per frame; heights that arrive change a tile's
// bounds, and so the rank that decides its split, only when its slice comes
// round, so the terrain must not settle before the whole pool was ranked
// again.
TEST_F(TerrainLoaderTest, HeightsThatRaiseATileAboveTheSplitRankKeepTheTerrainUnsettled) {
    // Every request served between two frames, as a loader that keeps up.
    auto serve = [&] {
        int64_t tileId = 0;
        uint8_t image = 0, heights = 0;
        while (Queue().PendingRecords() < TerrainTileResultQueue::kImageSlots &&
               Engine().PopTileRequest(tileId, image, heights))
            Serve(tileId, image, heights);
    };
    const double altitude = 5e4;
    const test::TerrainCamera camera = test::TerrainCamera::LookAt(
        TerrainWorldPosition(0.2, 0.8, altitude), TerrainWorldPosition(0.215, 0.81, 0.0));
    Engine().SetShowDEM(1);
    // As a host waits: only frames drawn after the call count.
    auto settle = [&] {
        for (int f = 0; f < 2000 && (f < 2 || !m_terrain.IsSettled()); ++f) {
            camera.Frame(Engine());
            serve();
        }
        return m_terrain.IsSettled();
    };
    ASSERT_TRUE(settle());

    // One tile at a time, in view and waiting to split just below the split
    // rank, gets a peak as high as it is far from the eye: its heights are
    // applied in the first frame, and the terrain settles only once it split.
    for (int trial = 0; trial < 6; ++trial) {
        const CTerrainDiamond *raised = Engine().SplitQueueHead();
        while (raised && (!raised->IsTile() || raised->IsSplit() || raised->IsOutside() ||
                          !(raised->priority < 0.2f) || raised->priority < 0.05f))
            raised = raised->queueNext;
        ASSERT_NE(nullptr, raised) << "a tile below the split rank in view";
        const int64_t id = raised->TileId();
        std::array<float, 289> grid{};
        grid[8 * 17 + 8] = float((raised->bounds.center - camera.eye).Length() * 2.0);
        ASSERT_TRUE(Queue().Push(id, 0, 1, nullptr, grid.data(), 0));
        ASSERT_TRUE(settle());
        const CTerrainDiamond *tile = Engine().FindTile(id);
        ASSERT_NE(nullptr, tile);
        EXPECT_TRUE(tile->IsSplit()) << "trial " << trial << ": settled with the raised tile unsplit";
    }
}

// Heights of a connected terrain with one elevation tile at level 5.
class CachedHeightTest : public ::testing::Test {
protected:
    static constexpr int kLayer = 4;
    void SetUp() override {
        ASSERT_TRUE(m_terrain.GetTileCache().SetUp());
        for (int row = 0; row < 17; ++row)
            for (int column = 0; column < 17; ++column)
                m_grid[row * 17 + column] = float(row * 100 + column * 3);
        std::vector<uint8_t> buffer(TerrainPackage::kDEMBufferBytes);
        TerrainPackage::MakeDEMBuffer(m_grid.data(), buffer.data());
        m_store.Put(kLayer, 12, 5, 7, 0, TerrainPackage::Make({}, buffer.data(), buffer.size()));
        m_blob = CTerrainRegion::MakeBlob({{12, 5, {7, 7, 0, 0}}}, {});
        TERRAININFO info;
        info.layerId = kLayer;
        info.regionData = m_blob.data();
        info.regionSize = uint32_t(m_blob.size());
        m_terrain.ConnectTerrain(reinterpret_cast<HWND>(uintptr_t(0x31)), info);
        m_rect = GetRect(12, 5, 7, 0);
    }
    void TearDown() override { m_terrain.Destroy(); }

    // The point of grid coordinates (u, v), v counted from the north edge.
    double Longitude(double u) const { return m_rect.west + u * (m_rect.east - m_rect.west) / 16; }
    double Latitude(double v) const {
        return m_rect.north - v * (m_rect.north - m_rect.south) / 16;
    }

    test::TerrainStoreDouble m_store;
    test::ScopedTerrainDataEngine m_engine{&m_store};
    std::vector<uint8_t> m_blob;
    std::array<float, 289> m_grid{};
    CTerrainManager m_terrain;
    GeoRect m_rect;
};

TEST_F(CachedHeightTest, InterpolatesTheFinestCachedGrid) {
    struct Case {
        const char *name;
        double u, v;
        double expected;
    };
    const Case cases[] = {
        {"a sample", 3, 5, 509},
        {"halfway along a row", 3.5, 5, (509 + 512) / 2.0},
        {"halfway down a column", 3, 5.5, (509 + 609) / 2.0},
        {"the north-west corner", 0, 0, 0},
        {"the last cell", 15.5, 16 - 1e-9, (1645 + 1648) / 2.0},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(c.expected, m_terrain.GetCachedHeight(Longitude(c.u), Latitude(c.v)), 1e-3)
            << c.name;
    }
    // Level 2 reads the cache; levels beyond 2 answer 0; no tile there: 0.
    EXPECT_NEAR(509, m_terrain.GetGroundHeight(Longitude(3), Latitude(5), 2), 1e-3);
    EXPECT_EQ(0.0, m_terrain.GetGroundHeight(Longitude(3), Latitude(5), 3));
    EXPECT_EQ(0.0, m_terrain.GetCachedHeight(-1.0, -0.5));
}

} // namespace
