// The terrain facade's best paths over a terrain built from a GDAL-made DEM,
// with the heights the running viewer's scene serves (finest cached level).
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TerrainBuild.h"
#include "ViewerTestSupport.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/EntryGuard.h"
#include "support/TempFolder.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/CGLWindow.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr double kWest = 10.0, kEast = 10.06, kSouth = 45.0, kNorth = 45.05;
// Two points inside the terrain, about 2.6 km apart.
constexpr double kLon1 = 10.012, kLat1 = 45.011, kLon2 = 10.041, kLat2 = 45.033;

// Where the hills end: east of it the ground is one inclined plane.
constexpr double kPlaneWest = 10.046;
// Two points on the plane, about 950 m apart (the mesh square around them
// stays on the plane).
constexpr double kPlaneLon1 = 10.050, kPlaneLat1 = 45.015, kPlaneLon2 = 10.057,
                 kPlaneLat2 = 45.022;

// Hills and a valley, 200 to 700 m, then a plane rising to the north-east.
double DemHeight(double lon, double lat) {
    const double x = (lon - kWest) * 1000, y = (lat - kSouth) * 1000;
    if (lon >= kPlaneWest)
        return 300 + 3000 * (lon - kPlaneWest) + 2000 * (lat - kSouth);
    return 450 + 180 * std::sin(x / 9.0) * std::cos(y / 7.0) + 60 * std::cos((x + y) / 5.0);
}

bool WriteDem(const std::string &path) {
    GDALAllRegister();
    constexpr int kSize = 240;
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSize, kSize, 1,
                                      GDT_Float32, nullptr);
    if (!dataset)
        return false;
    const double dx = (kEast - kWest) / kSize, dy = (kNorth - kSouth) / kSize;
    double transform[6] = {kWest, dx, 0.0, kNorth, 0.0, -dy};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    std::vector<float> heights(size_t(kSize) * kSize);
    for (int row = 0; row < kSize; ++row)
        for (int column = 0; column < kSize; ++column)
            heights[size_t(row) * kSize + column] = static_cast<float>(
                DemHeight(kWest + (column + 0.5) * dx, kNorth - (row + 0.5) * dy));
    const bool written = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, kSize, kSize,
                                      heights.data(), kSize, kSize, GDT_Float32, 0, 0) == CE_None;
    GDALClose(dataset);
    return written;
}

// The terrain store, built once for the program.
struct TerrainStore {
    test::TempFolder folder;
    std::unique_ptr<Kelvoran> engine;
    std::wstring name;

    TerrainStore() {
        const std::string dem = (folder / "hills.tif").string();
        const std::string out = (folder / "hills.terrain").string();
        if (!WriteDem(dem))
            return;
        TerrainBuildOptions options;
        options.demPath = dem;
        options.outPath = out;
        std::string error;
        if (!BuildTerrain(options, error)) {
            ADD_FAILURE() << error;
            return;
        }
        long code = 0;
        engine = OpenKelvoran(std::filesystem::path(out).wstring(), {}, code);
        name = TerrainLayerName(out);
    }
    static TerrainStore &Instance() {
        static TerrainStore store;
        return store;
    }
};

// A running viewer showing the terrain's relief, looking down on it until
// its tiles have settled, so that the heights the paths sample stay put.
class TerrainView {
public:
    bool Open() {
        TerrainStore &store = TerrainStore::Instance();
        if (!store.engine || !viewer.Start(store.engine.get(), 96, 72))
            return false;
        TerrainViewer &facade = TerrainViewer::instance();
        if (!WindowRegistry::Activate(viewer.hWnd))
            return false;
        facade.terrain.SetShowDEM(true);
        const long code = facade.terrain.Load(store.name, L"");
        if (code != 0 && code != 0x800403ED)
            return false;
        facade.camera.SetFlyTime(viewer.hWnd, 1);
        facade.camera.SetLookAtSphere(viewer.hWnd, 0.5 * (kWest + kEast), 0.5 * (kSouth + kNorth), 0.0,
                                9000.0, 0.0, 0.0);
        return test::WaitFor([&] {
            WindowRegistry::Activate(viewer.hWnd);
            GroundHeightAccuracyLevel level = GroundHeightFinest;
            return facade.terrain.IsSettled(viewer.hWnd) && viewer.WaitForPasses(2) &&
                   facade.terrain.IsSettled(viewer.hWnd) &&
                   facade.terrain.GetGroundHeight(kLon1, kLat1, level) > 100.0;
        });
    }
    void MakeCurrent() { ASSERT_TRUE(WindowRegistry::Activate(viewer.hWnd)); }

    test::RunningViewer viewer;
};

class BestPathFacade : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        savedRelief = g_renderSettings.showDEM;
        view = new TerrainView();
        opened = view->Open();
    }
    static void TearDownTestSuite() {
        delete view;
        view = nullptr;
        g_renderSettings.showDEM = savedRelief;
    }
    void SetUp() override {
        ASSERT_TRUE(opened) << "the terrain did not open and settle";
        view->MakeCurrent();
    }
    HWND Window() const { return view->viewer.hWnd; }
    double Grid(int cells, double margin, double up, double down, std::vector<double> &path) {
        return terrain.GetBestPath(Window(), kLon1, kLat1, kLon2, kLat2, cells, margin, up, down,
                                   path);
    }
    double Mesh(int cells, std::vector<double> &path) {
        return terrain.GetBestPath(Window(), kLon1, kLat1, kLon2, kLat2, cells, path);
    }

    static TerrainView *view;
    static bool opened;
    static bool savedRelief;
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
};
TerrainView *BestPathFacade::view = nullptr;
bool BestPathFacade::opened = false;
bool BestPathFacade::savedRelief = false;

// The flat distance of the two points on the sphere: every path is longer.
double Chord() {
    const double d = 3.14159265358979323846 / 180;
    const double dy = (kLat2 - kLat1) * d * 6378137.0;
    const double dx = (kLon2 - kLon1) * d * 6378137.0 * std::cos(0.5 * (kLat1 + kLat2) * d);
    return std::hypot(dx, dy);
}

void ExpectEndsAtTheInputs(const std::vector<double> &path) {
    ASSERT_GE(path.size(), 6u);
    ASSERT_EQ(0u, path.size() % 3);
    EXPECT_EQ(kLon1, path[0]);
    EXPECT_EQ(kLat1, path[1]);
    EXPECT_EQ(kLon2, path[path.size() - 3]);
    EXPECT_EQ(kLat2, path[path.size() - 2]);
    for (size_t i = 2; i < path.size(); i += 3)
        EXPECT_EQ(0.0, path[i]);
}

TEST_F(BestPathFacade, GridPathRunsFromTheStartToTheEndWithClampedCells) {
    std::vector<double> ten, five, most, over;
    const double length = Grid(10, 0.5, 30, 30, ten);
    EXPECT_GT(length, Chord());
    ExpectEndsAtTheInputs(ten);
    EXPECT_EQ(length, Grid(5, 0.5, 30, 30, five));
    EXPECT_EQ(ten, five);
    const double fine = Grid(200, 0.0, 30, 30, most);
    EXPECT_GT(fine, Chord());
    EXPECT_EQ(fine, Grid(500, 0.0, 30, 30, over));
    EXPECT_EQ(most, over);
    EXPECT_FALSE(g_bProgressActive.load());
    EXPECT_EQ(0, g_hudAction.load());
    EXPECT_EQ(100, g_progressPercent.load());
}

TEST_F(BestPathFacade, GridPathRefusalsLeaveTheOutputAlone) {
    const std::vector<double> before = {1.0, 2.0, 3.0};
    const struct {
        const char *name;
        double lon2, lat2, margin, up, down;
    } cases[] = {
        {"slope limits 0 and 0", kLon2, kLat2, 0.5, 0, 0},
        {"equal start and end", kLon1, kLat1, 0.5, 30, 30},
        {"negative margin", kLon2, kLat2, -0.2, 30, 30},
        {"margin not a number", kLon2, kLat2, std::nan(""), 30, 30},
        {"margin too large to hold", kLon2, kLat2, 1e6, 30, 30},
    };
    for (const auto &c : cases) {
        std::vector<double> path = before;
        EXPECT_EQ(0.0, terrain.GetBestPath(Window(), kLon1, kLat1, c.lon2, c.lat2, 20, c.margin,
                                           c.up, c.down, path))
            << c.name;
        EXPECT_EQ(before, path) << c.name;
        EXPECT_FALSE(g_bProgressActive.load()) << c.name;
        EXPECT_EQ(0, g_hudAction.load()) << c.name;
    }
    // Not the current viewer's window: nothing happens at all.
    std::vector<double> path = before;
    g_progressPercent = 77;
    const HWND other = reinterpret_cast<HWND>(uintptr_t(0x7777));
    EXPECT_EQ(0.0, terrain.GetBestPath(other, kLon1, kLat1, kLon2, kLat2, 20, 0.5, 30, 30, path));
    EXPECT_EQ(0.0, terrain.GetBestPath(other, kLon1, kLat1, kLon2, kLat2, 20, path));
    EXPECT_EQ(before, path);
    EXPECT_EQ(77, g_progressPercent.load());
}

TEST_F(BestPathFacade, GridPathShowsRisingProgressAndStopsWhenCancelled) {
    // Watched from another thread: the percentage never falls and the
    // viewer shows the progress text (tip 19) while the path is computed.
    std::atomic<bool> done{false};
    std::atomic<bool> tipShown{false};
    std::atomic<bool> fell{false};
    std::thread watcher([&] {
        int32_t last = 0;
        while (!done) {
            // The flag before the percentage: a start zeroes the percentage
            // before it raises the flag, so a percentage read after the
            // raised flag is this path's, never the end of an earlier one.
            const bool active = g_bProgressActive.load();
            const int32_t now = g_progressPercent.load();
            if (active && now < last)
                fell = true;
            if (active)
                last = now;
            if (g_hudAction.load() == 19)
                tipShown = true;
        }
    });
    std::vector<double> path;
    EXPECT_GT(Grid(200, 0.5, 40, 40, path), Chord());
    done = true;
    watcher.join();
    EXPECT_FALSE(fell.load());
    EXPECT_TRUE(tipShown.load());
    EXPECT_EQ(0, g_hudAction.load());

    // Cancelled from another host thread once the solve has begun.
    const std::vector<double> before = {4.0, 5.0, 6.0};
    path = before;
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        // The progress still stands at the first path's end until this
        // path starts: wait for this computation to run before stopping it.
        while (!finished && !(g_bProgressActive.load() && g_progressPercent.load() >= 20))
            std::this_thread::yield();
        terrain.StopBestPathComputing();
    });
    EXPECT_EQ(0.0, Grid(200, 0.5, 40, 40, path));
    finished = true;
    canceller.join();
    EXPECT_EQ(before, path);
    EXPECT_FALSE(g_bProgressActive.load());
    EXPECT_EQ(0, g_hudAction.load());
}

TEST_F(BestPathFacade, MeshPathEndsAtTheInputsAndEmptiesItsOutput) {
    std::vector<double> path = {9.0, 9.0, 9.0};
    const double geodesic = Mesh(5, path);
    EXPECT_GT(geodesic, Chord());
    ExpectEndsAtTheInputs(path);
    std::vector<double> ten;
    EXPECT_EQ(geodesic, Mesh(10, ten));
    EXPECT_EQ(path, ten);
    // Coinciding points: the output is emptied all the same.
    path = {1.0};
    EXPECT_EQ(0.0, terrain.GetBestPath(Window(), kLon1, kLat1, kLon1, kLat1, 10, path));
    EXPECT_TRUE(path.empty());
    // The mesh path neither shows progress nor touches the computation flag.
    EXPECT_FALSE(g_bProgressActive.load());
}

// On the plane, where the finest mesh is quickest to solve.
TEST_F(BestPathFacade, MeshPathCellsStopAtAHundred) {
    std::vector<double> hundred, over;
    const double length = terrain.GetBestPath(Window(), kPlaneLon1, kPlaneLat1, kPlaneLon2,
                                              kPlaneLat2, 100, hundred);
    EXPECT_GT(length, 0.0);
    EXPECT_EQ(length, terrain.GetBestPath(Window(), kPlaneLon1, kPlaneLat1, kPlaneLon2,
                                          kPlaneLat2, 500, over));
    EXPECT_EQ(hundred, over);
}

} // namespace

namespace {

// Two host threads, each asking for paths in its own window while the
// other switches the current viewer: a call refused because the other
// window is current leaves the output as it was and is asked again. Each
// thread gets the path its own window gives when asked alone.
TEST(BestPathConcurrency, TwoHostThreadsInTwoWindowsGetTheirOwnPaths) {
    const bool savedRelief = g_renderSettings.showDEM;
    TerrainView first, second;
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    const std::vector<double> untouched = {-1.0};
    // kind 0: the mesh path; 1: the grid path.
    auto ask = [&](TerrainView &view, int kind, std::vector<double> &path) {
        path = untouched;
        if (!WindowRegistry::Activate(view.viewer.hWnd))
            return 0.0;
        return kind == 0 ? terrain.GetBestPath(view.viewer.hWnd, kLon1, kLat1, kLon2, kLat2, 12,
                                               path)
                         : terrain.GetBestPath(view.viewer.hWnd, kLon1, kLat1, kLon2, kLat2, 12,
                                               0.25, 35, 35, path);
    };
    const struct {
        int firstKind, secondKind;
    } pairs[] = {{0, 1}, {0, 0}};
    for (const auto &pair : pairs) {
        std::vector<double> expectedFirst, expectedSecond;
        const double lengthFirst = ask(first, pair.firstKind, expectedFirst);
        const double lengthSecond = ask(second, pair.secondKind, expectedSecond);
        ASSERT_GT(lengthFirst, 0.0);
        ASSERT_GT(lengthSecond, 0.0);
        auto run = [&](TerrainView &view, int kind, double expected,
                       const std::vector<double> &expectedPath) {
            int answered = 0;
            for (int attempt = 0; attempt < 2000 && answered < 3; ++attempt) {
                std::vector<double> path;
                const double length = ask(view, kind, path);
                if (path == untouched)
                    continue;
                ++answered;
                EXPECT_EQ(expected, length);
                EXPECT_EQ(expectedPath, path);
            }
            EXPECT_EQ(3, answered);
        };
        std::thread one([&] { run(first, pair.firstKind, lengthFirst, expectedFirst); });
        std::thread two([&] { run(second, pair.secondKind, lengthSecond, expectedSecond); });
        one.join();
        two.join();
    }
    g_renderSettings.showDEM = savedRelief;
}

} // namespace

namespace {

// Holds one thread's best path at the start of its computation (after its
// entry, where the registry lock is no longer held) until released: what
// other threads can do meanwhile is what runs beside a path.
class PathHold {
public:
    static PathHold &Instance() {
        static PathHold hold;
        return hold;
    }
    void Arm(std::thread::id thread) {
        std::lock_guard lock(m_lock);
        m_thread = thread;
        m_reached = m_released = false;
        EntryGuard::SetTestHook(&Hook);
    }
    // Also forgets that the thread arrived: the next test's wait must not
    // return before its own thread does.
    void Disarm() {
        EntryGuard::SetTestHook(nullptr);
        std::lock_guard lock(m_lock);
        m_released = true;
        m_reached = false;
        m_thread = std::thread::id();
        m_changed.notify_all();
    }
    // False when the held thread did not arrive within a minute.
    bool WaitUntilReached() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_reached; });
    }

private:
    static void Hook(const std::string &call) {
        if (call != "TerrainViewer_Terrain::GetBestPath" || EntryGuard::InsideGuardedCall())
            return;
        PathHold &hold = Instance();
        std::unique_lock lock(hold.m_lock);
        if (std::this_thread::get_id() != hold.m_thread || hold.m_reached)
            return;
        hold.m_reached = true;
        hold.m_changed.notify_all();
        hold.m_changed.wait(lock, [&] { return hold.m_released; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread::id m_thread;
    bool m_reached = false;
    bool m_released = false;
};

// While a grid path in one window is held in its computation, a mesh and a
// grid path in a second window start and finish, and the registry is free:
// the held path keeps neither the viewer nor its window from other calls.
// Each path is the one its window gives alone.
TEST(BestPathConcurrency, PathsInTwoWindowsOverlapInTime) {
    const bool savedRelief = g_renderSettings.showDEM;
    TerrainView first, second;
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    auto grid = [&](TerrainView &view, std::vector<double> &path) {
        EXPECT_TRUE(WindowRegistry::Activate(view.viewer.hWnd));
        return terrain.GetBestPath(view.viewer.hWnd, kLon1, kLat1, kLon2, kLat2, 16, 0.25, 35, 35,
                                   path);
    };
    auto mesh = [&](TerrainView &view, std::vector<double> &path) {
        EXPECT_TRUE(WindowRegistry::Activate(view.viewer.hWnd));
        return terrain.GetBestPath(view.viewer.hWnd, kLon1, kLat1, kLon2, kLat2, 12, path);
    };
    std::vector<double> gridAlone, meshAlone, secondGridAlone;
    const double gridLength = grid(first, gridAlone);
    const double meshLength = mesh(second, meshAlone);
    const double secondGridLength = grid(second, secondGridAlone);
    ASSERT_GT(gridLength, 0.0);
    ASSERT_GT(meshLength, 0.0);
    ASSERT_GT(secondGridLength, 0.0);

    PathHold &hold = PathHold::Instance();
    std::vector<double> heldPath;
    double heldLength = -1.0;
    std::thread held([&] {
        hold.Arm(std::this_thread::get_id());
        heldLength = grid(first, heldPath);
    });
    ASSERT_TRUE(hold.WaitUntilReached());
    // The registry lock is free while the first path is held.
    ASSERT_TRUE(EntryGuard::RegistryLock().TryEnter());
    EntryGuard::RegistryLock().Leave();
    std::vector<double> meshBeside, gridBeside;
    EXPECT_EQ(meshLength, mesh(second, meshBeside));
    EXPECT_EQ(meshAlone, meshBeside);
    EXPECT_EQ(secondGridLength, grid(second, gridBeside));
    EXPECT_EQ(secondGridAlone, gridBeside);
    hold.Disarm();
    held.join();
    EXPECT_EQ(gridLength, heldLength);
    EXPECT_EQ(gridAlone, heldPath);
    EXPECT_FALSE(g_bProgressActive.load());
    g_renderSettings.showDEM = savedRelief;
}

// Two grid paths in two windows at once share the one computation flag:
// the first to end clears it, and the other, still solving, takes that for
// a cancel: it returns 0 and leaves its output as it was. The second
// window's path is large (a 401-vertex grid) and is well into its solve
// before the first window's small one starts.
TEST(BestPathConcurrency, TheFirstGridPathToEndStopsTheOther) {
    const bool savedRelief = g_renderSettings.showDEM;
    TerrainView first, second;
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    auto grid = [&](TerrainView &view, int cells, double margin, std::vector<double> &path) {
        EXPECT_TRUE(WindowRegistry::Activate(view.viewer.hWnd));
        return terrain.GetBestPath(view.viewer.hWnd, kLon1, kLat1, kLon2, kLat2, cells, margin,
                                   40, 40, path);
    };
    std::vector<double> smallAlone;
    const double smallLength = grid(first, 10, 0.0, smallAlone);
    ASSERT_GT(smallLength, 0.0);

    const std::vector<double> untouched = {4.0, 5.0, 6.0};
    std::vector<double> largePath = untouched;
    double largeLength = -1.0;
    std::atomic<bool> largeEnded{false};
    std::thread large([&] {
        largeLength = grid(second, 200, 0.5, largePath);
        largeEnded = true;
    });
    // The large path has built its grid and settles vertices.
    while (!largeEnded && !(g_bProgressActive.load() && g_progressPercent.load() >= 59))
        std::this_thread::yield();
    ASSERT_FALSE(largeEnded.load()) << "the large path ended before it was seen solving";
    std::vector<double> smallPath;
    EXPECT_EQ(smallLength, grid(first, 10, 0.0, smallPath));
    EXPECT_EQ(smallAlone, smallPath);
    large.join();
    EXPECT_EQ(0.0, largeLength);
    EXPECT_EQ(untouched, largePath);
    EXPECT_FALSE(g_bProgressActive.load());
    g_renderSettings.showDEM = savedRelief;
}

// A window left while its path runs stays until the path has ended: the
// path still samples the window's terrain and answers the path it gives
// alone, and the leave returns after it.
TEST(BestPathConcurrency, LeavingAWindowWaitsForItsPath) {
    const bool savedRelief = g_renderSettings.showDEM;
    TerrainView view;
    ASSERT_TRUE(view.Open());
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    const HWND hWnd = view.viewer.hWnd;
    CGLWindow *window = view.viewer.window;
    ASSERT_NE(nullptr, window);
    auto mesh = [&](std::vector<double> &path) {
        EXPECT_TRUE(WindowRegistry::Activate(hWnd));
        return terrain.GetBestPath(hWnd, kLon1, kLat1, kLon2, kLat2, 12, path);
    };
    std::vector<double> alone;
    const double length = mesh(alone);
    ASSERT_GT(length, 0.0);

    PathHold &hold = PathHold::Instance();
    std::vector<double> heldPath;
    double heldLength = -1.0;
    std::thread held([&] {
        hold.Arm(std::this_thread::get_id());
        heldLength = mesh(heldPath);
    });
    ASSERT_TRUE(hold.WaitUntilReached());
    std::atomic<bool> left{false};
    std::thread leaving([&] {
        TerrainViewer::instance().leave(hWnd);
        left = true;
    });
    // The window object stays while the path holds it in use.
    while (!window->Uses().Awaited() && !left)
        std::this_thread::yield();
    EXPECT_FALSE(left.load());
    hold.Disarm();
    held.join();
    leaving.join();
    EXPECT_EQ(length, heldLength);
    EXPECT_EQ(alone, heldPath);
    EXPECT_EQ(nullptr, WindowRegistry::Find(hWnd));
    g_renderSettings.showDEM = savedRelief;
}

} // namespace
