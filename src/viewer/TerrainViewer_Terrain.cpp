/*
 * Loads and configures the terrain of the current viewer, measures its ground and finds best paths
 * over it. Relief and imagery choices are stored in the shared render settings first and then
 * passed to the current window, so they hold even when there is none. Measurements run inside the
 * entry guard with a height lookup bound to the window's scene. Best paths only enter the guard to
 * take the window into use and then compute outside it; the grid search watches a shared flag,
 * which StopBestPathComputing lowers to cancel it.
 */
#include "viewer/TerrainViewer_Terrain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "core/CLockable.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "scene/UpdateAltitudeStateVisitor.h"
#include "terrain/CTerrainManager.h"
#include "terrain/GeodesicPathSolver.h"
#include "terrain/TerrainGridPath.h"
#include "viewer/BestPathFrame.h"
#include "viewer/CScene.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainMeasures.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"
#include "viewer/WindowUseCount.h"

namespace {

// The refusal of the terrain members: no current viewer for the call.
constexpr long kRefused = 1;

// Cells along the segment of the grid best path, and per side of the
// geodesic mesh.
constexpr int kMinPathCells = 10;
// Bounds the cells along the segment only; the margin around it is added on top.
constexpr int kMaxGridPathCells = 200;
// Lower than the grid's limit because it applies to both sides of the mesh: 100 gives 10,000
// cells, and doubling it would give four times as many.
constexpr int kMaxMeshPathCells = 100;
// Half-size of the grid path's step window: 256 directions.
constexpr int kGridStepRadius = 10;
// Epsilon of the geodesic windows relative to the shortest mesh edge.
constexpr double kGeodesicFactor = 1e-5;

// The grid best path's run as the viewer shows it: progress from 0 while it
// lasts; at its end, whatever the outcome (a refusal, a cancel, a throw),
// the flag drops and the progress text goes.
class LongComputation {
public:
    LongComputation() {
        // Reset before the flag goes up, so that a raised flag does not come with the percentage
        // of an earlier run.
        g_progressPercent = 0;
        g_bProgressActive = true;
    }
    ~LongComputation() {
        g_bProgressActive = false;
        g_hudAction = 0;
    }
    // A copy's destructor would lower the flag while the run still lasts, and the grid search
    // would take that for a cancel.
    LongComputation(const LongComputation &) = delete;
    LongComputation &operator=(const LongComputation &) = delete;
};

// A best path's call: the entry guard finds the current viewer's window for
// the handle and takes it into use, then the computation runs without the
// registry lock (exceptions still stopped at the call), so paths in several
// windows run at once and other exported calls go on meanwhile. The window
// stays until the run drops its use: leaving it waits for that.
template <class Run>
double GuardedPathCall(const HWND &hWnd, Run &&run,
                       SourceLocation where = SourceLocation::current()) {
    CGLWindow *window = nullptr;
    // Declared outside the guarded lambda so that the use outlasts it. It stays empty when no
    // window is found, and is dropped when this function returns, after the run has ended.
    std::optional<WindowUse> use;
    GuardedViewerCall(
        hWnd,
        [&](CGLWindow &current) {
            // Taken inside the guard, while the window is known to be the current viewer's. Taking
            // it after the guard had returned would leave a gap in which the window could go away.
            use.emplace(current.Uses());
            window = &current;
        },
        where);
    // Still null when the guard did not run the lambda, for instance for a handle that is not the
    // current viewer's. The path functions answer 0.0 for every failure.
    if (!window)
        return 0.0;
    return EntryGuard::Catching(
        0.0,
        [&] {
            // The computation runs outside the entry guard, so the window's frame context is set
            // here for as long as the run lasts.
            FrameContextScope frame(window->GetFrameContext());
            return run(*window);
        },
        where);
}

} // namespace

long TerrainViewer_Terrain::Load(const std::wstring &path, const std::wstring &password) {
    return GuardedCall(kRefused, [&]() -> long {
        // There is no handle to check: the terrain goes to whichever window is current, and
        // without one the load is refused before the path is used.
        ISceneWindow *current = SceneWindows::Current();
        if (!current)
            return kRefused;
        FrameContextScope frame(current->GetFrameContext());
        CScene &scene = static_cast<CGLWindow *>(current)->Scene();
        const long result = scene.LoadTerrain(path, password);
        // A connected terrain keeps its path whatever success code the data
        // engine chose; only a terrain that did not open is forgotten.
        if (result != SceneResult::kOk && result != SceneResult::kDuplicateId &&
            scene.ConnectedTerrainId() == 0)
            scene.ForgetTerrainConnection();
        // The scene's own result goes back unchanged, also after the connection has been
        // forgotten, so the caller can still tell why the terrain did not open.
        return result;
    });
}

long TerrainViewer_Terrain::Connect(HWND hWnd) {
    return GuardedViewerCall(hWnd, kRefused,
                             [](CGLWindow &window) { return window.Scene().ConnectTerrain(); });
}

bool TerrainViewer_Terrain::IsConnected(HWND hWnd) {
    // A terrain id of 0 stands for no connection.
    return GuardedViewerCall(
        hWnd, false, [](CGLWindow &window) { return window.Scene().ConnectedTerrainId() != 0; });
}

void TerrainViewer_Terrain::SetShowDEM(bool show) {
    GuardedCall([&] {
        // Stored before the window is looked up, so the choice is kept, and GetShowDEM reports it,
        // even with no viewer.
        g_renderSettings.showDEM = show;
        ISceneWindow *current = SceneWindows::Current();
        if (!current)
            return;
        FrameContextScope frame(current->GetFrameContext());
        CGLWindow &window = *static_cast<CGLWindow *>(current);
        {
            // Covers only the camera's part. The block ends before the tree walk, so the visitor
            // does not run with navigation locked.
            ScopedLock navigation(&window.NavigationLock());
            window.MarkCameraChanged();
            window.ClampCameraAltitude();
        }
        // Starting at the root passes the new state to the whole tree, not just to one group. This
        // happens whether or not the scene has a terrain.
        UpdateAltitudeStateVisitor visitor(current, show);
        CInformationTree::AcceptVisitor(visitor, CInformationTree::GetRootID());
        if (CTerrainManager *terrain = window.Scene().GetTerrainManager())
            terrain->SetShowDEM(show);
    });
}

bool TerrainViewer_Terrain::GetShowDEM() const {
    return g_renderSettings.showDEM;
}

void TerrainViewer_Terrain::SetDOMLayer(const unsigned char &layer) {
    constexpr unsigned char kLastLayer = 8;
    constexpr int32_t kImagery = 1;
    GuardedCall([&] {
        // Layers 0 to 8 are accepted; 9 and above are ignored without a sign to the caller.
        // Setting the layer already stored also ends here, which spares discarding imagery that is
        // still right.
        if (layer > kLastLayer || layer == g_renderSettings.domLayer)
            return;
        g_renderSettings.domLayer = layer;
        ISceneWindow *current = SceneWindows::Current();
        if (!current)
            return;
        if (CTerrainManager *terrain =
                static_cast<CGLWindow *>(current)->Scene().GetTerrainManager()) {
            // The layer changes before the tiles are invalidated, so tiles fetched again after
            // that find the new layer in place.
            terrain->SetDOMLayer(layer);
            terrain->GetLodEngine().InvalidateTiles(kImagery);
        }
    });
}

unsigned char TerrainViewer_Terrain::GetDOMLayer() const {
    // The terrain's own layer goes before the stored setting, which answers only when there is no
    // window or no terrain.
    return GuardedCall(static_cast<unsigned char>(g_renderSettings.domLayer), [] {
        ISceneWindow *current = SceneWindows::Current();
        const CTerrainManager *terrain =
            current ? static_cast<CGLWindow *>(current)->Scene().GetTerrainManager() : nullptr;
        return terrain ? terrain->GetDOMLayer()
                       : static_cast<unsigned char>(g_renderSettings.domLayer);
    });
}

bool TerrainViewer_Terrain::IsSettled(HWND hWnd) {
    return GuardedViewerCall(hWnd, false, [](CGLWindow &window) {
        const CTerrainManager *terrain = window.Scene().GetTerrainManager();
        // A window without a terrain counts as not settled, even when its items are.
        return terrain && terrain->IsSettled() && window.Scene().AreItemsSettled();
    });
}

double TerrainViewer_Terrain::GetGroundHeight(double longitude, double latitude,
                                              GroundHeightAccuracyLevel &level) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    // The signature has no handle, so the current one is passed to the guard. Degrees come in and
    // the scene takes radians: 45 becomes about 0.7854. An answer of 0.0 may be a real height or a
    // refusal.
    return GuardedViewerCall(WindowRegistry::CurrentHandle(), 0.0, [&](CGLWindow &window) {
        return window.Scene().GetGroundHeight(longitude * kRadiansPerDegree,
                                              latitude * kRadiansPerDegree, level);
    });
}

bool TerrainViewer_Terrain::SetOpacity(double opacity) {
    // Written as a negated range so that NaN is refused too: both comparisons are false for it,
    // and the negation makes the test true. The limits 0.1 and 1.0 themselves are accepted.
    if (!(opacity >= 0.1 && opacity <= 1.0))
        return false;
    return GuardedViewerCall(WindowRegistry::CurrentHandle(), false, [&](CGLWindow &window) {
        window.Scene().terrainOpacity = opacity;
        return true;
    });
}

bool TerrainViewer_Terrain::GetOpacity(double &opacity) const {
    return GuardedViewerCall(WindowRegistry::CurrentHandle(), false, [&](CGLWindow &window) {
        // Written only inside the guard, so on a false answer the caller's variable keeps its
        // value.
        opacity = window.Scene().terrainOpacity;
        return true;
    });
}

int TerrainViewer_Terrain::GetCS() const {
    constexpr int kGeographicWgs84 = 1;
    return kGeographicWgs84;
}

namespace {
// One switch for the whole process, off at the start. The three members below use it without
// entering a guard, hence the atomic.
std::atomic<bool> g_compressedTerrainTextures{false};
} // namespace

void TerrainViewer_Terrain::EnableCompressedTexture() {
    g_compressedTerrainTextures = true;
}

void TerrainViewer_Terrain::DisableCompressedTexture() {
    g_compressedTerrainTextures = false;
}

bool TerrainViewer_Terrain::IsCompressedTextureEnabled() const {
    return g_compressedTerrainTextures;
}

namespace {
// Takes longitude and latitude in radians, as the scene does. The lookup keeps a reference to the
// scene, so it must not outlive the window; the callers below use it up within their guarded call.
GroundHeightLookup FinestGroundOf(const CGLWindow &window) {
    return [&scene = window.Scene()](double longitude, double latitude) {
        return scene.GetGroundHeight(longitude, latitude, GroundHeightFinest);
    };
}
} // namespace

bool TerrainViewer_Terrain::GetSlope(HWND hWnd, double longitude, double latitude, double &slope,
                                     double &aspect) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        // The true that follows says that the window was accepted; on a refusal slope and aspect
        // are not written.
        TerrainMeasures::SlopeAndAspect(longitude, latitude, FinestGroundOf(window), slope, aspect);
        return true;
    });
}

double TerrainViewer_Terrain::GetGroundDistance(HWND hWnd, double longitude1, double latitude1,
                                                double longitude2, double latitude2, int steps) {
    return GuardedViewerCall(hWnd, 0.0, [&](CGLWindow &window) {
        return TerrainMeasures::GroundDistance(longitude1, latitude1, longitude2, latitude2, steps,
                                               FinestGroundOf(window));
    });
}

double TerrainViewer_Terrain::GetArea(HWND hWnd, std::vector<kmt::Vector2D> &ring,
                                      bool & /*unused*/) {
    // The window serves only to pass the guard. The area comes from the ring alone, on the sphere,
    // so relief does not enlarge it.
    return GuardedViewerCall(hWnd, 0.0,
                             [&](CGLWindow &) { return TerrainMeasures::SphereRingArea(ring); });
}

double TerrainViewer_Terrain::GetBestPath(HWND hWnd, const double &longitude1,
                                          const double &latitude1, const double &longitude2,
                                          const double &latitude2, int cells, double marginFactor,
                                          double maxUpSlope, double maxDownSlope,
                                          std::vector<double> &path) {
    return GuardedPathCall(hWnd, [&](CGLWindow &window) {
        // Comes first so that the flag is already up when the grid looks at it, and so that every
        // return below lowers it again.
        const LongComputation computation;
        // A request for 5 cells becomes 10 and one for 1000 becomes 200. The margin is worked out
        // from this limited number: 50 cells with a factor of 0.25 give 12.5, cut to 12.
        const int n = std::clamp(cells, kMinPathCells, kMaxGridPathCells);
        // A negative or undefined margin would put the ends outside the grid.
        const double margin = std::trunc(n * marginFactor);
        BestPathFrame frame;
        // Checked while still a double, because converting a value too large for an int is
        // undefined. The negated comparison also catches NaN. Only after that is the frame laid
        // between the two ends.
        if (!(margin >= 0.0) || margin > std::numeric_limits<int>::max() ||
            !frame.Lay(window.Scene(), longitude1, latitude1, longitude2, latitude2))
            return 0.0;
        TerrainGridPath grid(g_bProgressActive, g_progressPercent);
        // In the frame's plane the start is the origin, so only the end needs coordinates.
        grid.Build(0.0, 0.0, frame.EndX(), frame.EndY(), n, static_cast<int>(margin),
                   frame.HeightFunction(), kGridStepRadius);
        double length = 0.0;
        std::vector<kmt::Vector2D> points;
        // A cancel may have come while the grid was being built; the search is then not started.
        if (g_bProgressActive && grid.Built())
            length = grid.Solve(maxUpSlope, maxDownSlope, points);
        // Checked again because a cancel during the search may leave a partial result. On each of
        // these failures the caller's path keeps its earlier contents.
        if (!g_bProgressActive || points.empty() || length <= 0.0)
            return 0.0;
        // The frame appends to the list, so the old path has to go first, and it goes only once a
        // new one is certain.
        path.clear();
        frame.AppendLonLat(points, path);
        return length;
    });
}

double TerrainViewer_Terrain::GetBestPath(HWND hWnd, const double &longitude1,
                                          const double &latitude1, const double &longitude2,
                                          const double &latitude2, int cells,
                                          std::vector<double> &path) {
    return GuardedPathCall(hWnd, [&](CGLWindow &window) {
        // Unlike the grid version, this one empties the path at once, so a failed run leaves it
        // empty. If the window is refused, this line is not reached and the path stays as it was.
        path.clear();
        const int n = std::clamp(cells, kMinPathCells, kMaxMeshPathCells);
        BestPathFrame frame;
        if (!frame.Lay(window.Scene(), longitude1, latitude1, longitude2, latitude2))
            return 0.0;
        // The solver is handed neither the progress value nor the cancel flag, and no
        // LongComputation is made, so this run does not raise the flag.
        GeodesicPathSolver solver(n, n, frame.HeightFunction(), kGeodesicFactor);
        std::vector<kmt::Vector2D> points;
        const double length = solver.Solve(0.0, 0.0, frame.EndX(), frame.EndY(), points);
        if (points.empty())
            return 0.0;
        frame.AppendLonLat(points, path);
        return length;
    });
}

void TerrainViewer_Terrain::StopBestPathComputing() {
    // Without the registry lock: a cancel never waits behind other calls
    // (nor behind a path run nested in one, which keeps that lock).
    EntryGuard::Catching(false, [] {
        // Only lowers the flag; the grid run notices at its next check and answers 0.0. Lowering
        // it with no run going has no lasting effect, since the next LongComputation raises it
        // again.
        g_bProgressActive = false;
        return true;
    });
}
