// The viewshed and the sun shadow of a terrain, drawn by the window's
// analysis overlay on llvmpipe, against their usual peers on the same DEM:
// GDAL's viewshed (GDALViewshedGenerate, what gdal_viewshed runs) and a CPU
// ray cast over the DEM's cells. The DEM (64 x 64 cells of 30 m, made with
// GDAL's MEM driver) becomes one mesh of its grid triangles, standing on a
// flat tangent plane at 0 N 0 E, so that both sides see the same flat
// geometry (GDAL with no curvature). The engine's answer is read back from a
// top-down capture at every cell centre; each benchmark reports how many
// cells differ from its peer (percent of the cells), and times the volume
// build and draw (the engine; the ground under them is drawn outside the
// timed part, as the peers draw none) or the whole computation (the peer).
// The viewshed also reports how far each side is from the exact line of
// sight over the same triangles: GDAL's sweep carries each cell's horizon
// from two neighbours nearer the observer, an approximation of its own.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <gdal_alg.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/Matrix4D.h"
#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "platform/window/Window.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectRegistry.h"
#include "support/OffscreenTarget.h"
#include "viewer/CGLWindow.h"

namespace {

using kmt::Vector3D;

constexpr int kCells = 64;
constexpr double kCellSize = 30.0;
// Eight pixels a cell: the capture covers the DEM with half a cell around.
constexpr int kPixelsPerCell = 8;
constexpr int kPixels = kCells * kPixelsPerCell;
// Where the capture's samples sit from the cell centres (metres; see
// AnalysisRig).
constexpr double kSampleEast = 0.01;
constexpr double kSampleNorth = -0.004;
constexpr double kObserverHeight = 10.0;
constexpr double kSunElevation = 30.0 * M_PI / 180.0;
constexpr double kSunAzimuth = 135.0 * M_PI / 180.0; // from the south-east

// Heights of cell (i east, j north) at full relief: hills and valleys
// between 0 and 560 m, slopes up to about 55 degrees; the observer's corner
// (0, 0) is the top. The viewshed runs at full relief and at half (hills of
// 280 m, slopes up to about 35 degrees, more like most terrain at 30 m
// cells): GDAL's viewshed strays further from the exact line of sight the
// steeper the ground. The sun shadow runs at full relief only: at half, the
// sun 30 degrees high shades no cell.
double HillHeight(int i, int j, double relief) {
    const double x = i * kCellSize, y = j * kCellSize;
    return 280.0 + relief * (160.0 * std::cos(x / 230.0) * std::cos(y / 310.0) +
                             120.0 * std::cos((x + 0.6 * y) / 170.0));
}

// The DEM as GDAL holds it (rows from the north) and as the benchmarks read
// it (j from the south).
class Dem {
public:
    // Relief in percent of the full one.
    explicit Dem(int64_t reliefPercent) {
        GDALAllRegister();
        GDALDriver *mem = GetGDALDriverManager()->GetDriverByName("MEM");
        m_dataset.reset(mem->Create("dem", kCells, kCells, 1, GDT_Float32, nullptr));
        double transform[6] = {0.0, kCellSize, 0.0, kCells * kCellSize, 0.0, -kCellSize};
        m_dataset->SetGeoTransform(transform);
        std::vector<float> rows(size_t(kCells) * kCells);
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                rows[size_t(kCells - 1 - j) * kCells + i] = float(HillHeight(i, j, 0.01 * double(reliefPercent)));
        if (m_dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kCells, kCells, rows.data(),
                                                  kCells, kCells, GDT_Float32, 0, 0,
                                                  nullptr) != CE_None)
            m_dataset.reset();
        m_heights.resize(rows.size());
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                m_heights[size_t(j) * kCells + i] = rows[size_t(kCells - 1 - j) * kCells + i];
    }
    bool IsValid() const { return m_dataset != nullptr; }
    GDALRasterBand *Band() const { return m_dataset->GetRasterBand(1); }
    double At(int i, int j) const { return m_heights[size_t(j) * kCells + i]; }
    // On the surface of the grid triangles the analyses see (each cell's
    // square split along its south-west to north-east diagonal); false
    // outside the grid.
    bool HeightAt(double x, double y, double &h) const {
        const double fi = x / kCellSize, fj = y / kCellSize;
        if (fi < 0.0 || fj < 0.0 || fi > kCells - 1 || fj > kCells - 1)
            return false;
        const int i = std::min(int(fi), kCells - 2), j = std::min(int(fj), kCells - 2);
        const double u = fi - i, v = fj - j;
        const double h00 = At(i, j), h11 = At(i + 1, j + 1);
        h = u >= v ? h00 + u * (At(i + 1, j) - h00) + v * (h11 - At(i + 1, j))
                   : h00 + v * (At(i, j + 1) - h00) + u * (h11 - At(i, j + 1));
        return true;
    }

private:
    struct Close {
        void operator()(GDALDataset *d) const { GDALClose(d); }
    };
    std::unique_ptr<GDALDataset, Close> m_dataset;
    std::vector<double> m_heights;
};

// The tangent plane at 0 N 0 E: world x is up, y east, z north there.
const Vector3D &Base() {
    static const Vector3D base = [] {
        Vector3D p(0.0, 0.0, 0.0);
        GeodeticToWorld(p);
        return p;
    }();
    return base;
}

Vector3D CellPoint(const Dem &dem, int i, int j, double above = 0.0) {
    return Base() + Vector3D(dem.At(i, j) + above, i * kCellSize, j * kCellSize);
}

// The DEM's grid triangles (cell centres as vertices) as a model mesh: what
// the analyses take from a tree object as its occluder.
class TerrainMesh : public CModel {
public:
    explicit TerrainMesh(const Dem &dem) {
        const auto push = [&](int i, int j) {
            const Vector3D p = CellPoint(dem, i, j) - Base();
            for (double v : {p.x, p.y, p.z})
                m_vertices.push_back(float(v));
        };
        // Counter-clockwise seen from above (x up, y east, z north).
        for (int j = 0; j + 1 < kCells; ++j)
            for (int i = 0; i + 1 < kCells; ++i) {
                for (auto [a, b] : {std::pair{i, j}, {i + 1, j}, {i + 1, j + 1}})
                    push(a, b);
                for (auto [a, b] : {std::pair{i, j}, {i + 1, j + 1}, {i, j + 1}})
                    push(a, b);
            }
        m_transform.m[12] = Base().x;
        m_transform.m[13] = Base().y;
        m_transform.m[14] = Base().z;
        const double half = 0.5 * (kCells - 1) * kCellSize;
        m_center = Base() + Vector3D(280.0, half, half);
        // The queries pass over models whose mesh has not loaded; this one's
        // triangles are its own, so an empty mesh stands in, detached again
        // before the model is destroyed.
        m_mesh = &m_placeholder;
    }
    ~TerrainMesh() override { m_mesh = nullptr; }
    int32_t GetVBPointer(kmt::Matrix4D &m, float *&v) override {
        m = m_transform;
        v = m_vertices.data();
        return static_cast<int32_t>(m_vertices.size() / 3);
    }
    Vector3D GetCenter() override { return m_center; }
    float GetBSRadius() override { return float(kCells * kCellSize); }
    const std::vector<float> &Vertices() const { return m_vertices; }

private:
    std::vector<float> m_vertices;
    kmt::Matrix4D m_transform;
    Vector3D m_center;
    CModelMesh m_placeholder;
};

// A window without its render thread over a headless target, looking
// straight down on the DEM from 4 km through an orthographic projection laid
// so that every cell centre (a mesh vertex) falls on a pixel centre, give or
// take a centimetre: the capture answers for the points the peers answer
// for. (A perspective view shows a cell centre somewhere inside a pixel, up
// to half a pixel away, 1.9 m here; where visibility or light ends at a
// crest's vertex, half of those samples land beyond it.) The samples sit
// 1 cm east and 4 mm south of the centres: exactly on a centre, the edges of
// the volumes cast through the vertices that line up with the observer pass
// through the sample itself, and the rasteriser gives such a sample to one
// face of a volume and not to the other. The mesh is in the tree and in the
// window's registry.
class AnalysisRig {
public:
    explicit AnalysisRig(const Dem &dem) : m_dem(dem), m_target(kPixels, kPixels), m_mesh(dem) {
        platform::WindowOptions options;
        options.width = options.height = kPixels;
        options.kind = platform::WindowKind::OffScreen;
        m_hWnd = platform::CreateHostWindow(options);
        m_window = std::make_unique<CGLWindow>(m_hWnd);
        m_window->SetClientSize(kPixels, kPixels);
        const double half = 0.5 * (kCells - 1) * kCellSize;
        CScene &scene = m_window->Scene();
        scene.SetEye(Base() + Vector3D(4000.0, half, half));
        scene.tilt = 0.0;
        scene.heading = 0.0;
        m_window->ResetCameraFrame();
        m_window->ClampCameraAltitude();
        m_window->Views().SetCameras(scene.GetCameraPose(), m_window->GetInteractiveMode());
        // Straight down the local vertical (world x here), east to the
        // right, north up, the eye above cell (0, 0): cell (i, j) is at
        // (30 i, 30 j) m in the view, and pixel k's centre at
        // (k + 1/2) * 30/8 m - 16.875 m plus the offset, so that pixel
        // 8 i + 4 shows cell i.
        RenderView &view = m_window->Views().GetView(0);
        CameraPose pose = view.pose;
        pose.eye = Base() + Vector3D(4000.0, 0.0, 0.0);
        pose.forward = Vector3D(-1.0, 0.0, 0.0);
        pose.right = Vector3D(0.0, 1.0, 0.0);
        pose.up = Vector3D(0.0, 0.0, 1.0);
        view.SetPose(pose);
        view.SetRenderOrigin(pose.eye);
        view.projectionKind = RenderView::kOrthographic;
        const double metresPerPixel = kCellSize / kPixelsPerCell;
        const double first = -0.5 * kPixelsPerCell * metresPerPixel - 0.5 * metresPerPixel;
        view.left = first + kSampleEast;
        view.bottom = first + kSampleNorth;
        view.right = view.left + kPixels * metresPerPixel;
        view.top = view.bottom + kPixels * metresPerPixel;
        // The volumes reach about 5 km below the observer: depths from 100 m
        // to 20 km keep the depth steps near a millimetre.
        view.zNear = 100.0;
        view.zFar = 20000.0;
        view.SetupModelview();
        CInformationTree::GetRoot().AddChild(&m_mesh);
        m_window->GetObjectRegistry().Register(m_mesh.GetID(), &m_mesh);
    }
    ~AnalysisRig() {
        m_window->StopAnalysis();
        m_window->GetObjectRegistry().Remove(m_mesh.GetID());
        CInformationTree::GetRoot().RemoveChild(&m_mesh);
        m_window.reset();
        platform::DestroyHostWindow(m_hWnd);
    }
    bool IsValid() const { return m_target.IsValid(); }
    CGLWindow &Window() { return *m_window; }
    std::string MeshId() { return m_mesh.GetID(); }

    // The mesh drawn white as the ground, relative to the eye as the views
    // draw.
    void DrawGround() {
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        m_window->Views().GetView(0).Apply();
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glColor3f(1, 1, 1);
        const Vector3D offset = Base() - m_window->Views().GetView(0).pose.eye;
        const std::vector<float> &v = m_mesh.Vertices();
        glBegin(GL_TRIANGLES);
        for (size_t k = 0; k < v.size(); k += 3)
            glVertex3d(v[k] + offset.x, v[k + 1] + offset.y, v[k + 2] + offset.z);
        glEnd();
        // A flat square of a metre around each cell centre of the border at
        // its height: the samples of the east and south borders lie just
        // past the mesh, and still meet the ground there.
        const Vector3D eye = m_window->Views().GetView(0).pose.eye;
        glBegin(GL_QUADS);
        for (int k = 0; k < kCells; ++k)
            for (auto [i, j] : {std::pair{k, 0}, {k, kCells - 1}, {0, k}, {kCells - 1, k}}) {
                const Vector3D p = CellPoint(m_dem, i, j) - eye;
                for (auto [dy, dz] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}})
                    glVertex3d(p.x, p.y + dy, p.z + dz);
            }
        glEnd();
    }
    // The analysis over the ground drawn before: its volumes built and
    // drawn, the timed part.
    void DrawAnalysis(uint8_t mode) {
        m_window->StartAnalysis(mode);
        m_window->DrawMeasureOverlay();
        glFinish();
    }
    // Each iteration starts from the bare ground, which the peers do not
    // draw: it is left out of the time.
    void TimeAnalysis(benchmark::State &state, uint8_t mode) {
        for (auto _ : state) {
            state.PauseTiming();
            DrawGround();
            glFinish();
            state.ResumeTiming();
            DrawAnalysis(mode);
        }
    }
    // What an open analysis costs each frame: its volumes built once, then
    // only drawn.
    void TimeDrawOnly(benchmark::State &state, uint8_t mode) {
        DrawGround();
        m_window->StartAnalysis(mode);
        glFinish();
        for (auto _ : state) {
            state.PauseTiming();
            DrawGround();
            glFinish();
            state.ResumeTiming();
            m_window->DrawMeasureOverlay();
            glFinish();
        }
    }
    // The pixel showing a world point (RGBA).
    uint32_t PixelAt(const Vector3D &world) {
        int32_t x = 0, y = 0;
        if (!m_window->WorldToScreen(world, x, y))
            return 0;
        return m_target.PixelRGBA(x, kPixels - y);
    }

private:
    const Dem &m_dem;
    test::OffscreenTarget m_target;
    TerrainMesh m_mesh;
    HWND m_hWnd = nullptr;
    std::unique_ptr<CGLWindow> m_window;
};

int Red(uint32_t rgba) {
    return int(rgba >> 24);
}
int Green(uint32_t rgba) {
    return int((rgba >> 16) & 0xFF);
}

// GDAL's visibility of every cell (j from the south) for an observer 10 m
// above cell (0, 0), in gdal_viewshed's own cell mode (edge); an empty list
// when GDAL fails.
std::vector<bool> GdalViewshed(const Dem &dem) {
    GDALDatasetH result = GDALViewshedGenerate(
        GDALRasterBand::ToHandle(dem.Band()), "MEM", "", nullptr, 0.5 * kCellSize,
        0.5 * kCellSize, kObserverHeight, 0.0, 255.0, 0.0, 0.0, -1.0, 0.0, GVM_Edge, 0.0,
        nullptr, nullptr, GVOT_NORMAL, nullptr);
    if (!result)
        return {};
    std::vector<uint8_t> rows(size_t(kCells) * kCells);
    const CPLErr read = GDALRasterIO(GDALGetRasterBand(result, 1), GF_Read, 0, 0, kCells, kCells,
                                     rows.data(), kCells, kCells, GDT_Byte, 0, 0);
    GDALClose(result);
    if (read != CE_None)
        return {};
    std::vector<bool> visible(rows.size());
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            visible[size_t(j) * kCells + i] = rows[size_t(kCells - 1 - j) * kCells + i] == 255;
    return visible;
}

// The exact answer both sides approximate: whether the straight line from
// the observer to each cell centre stays above the surface of the grid
// triangles. Along the line the surface's height less the line's is linear
// between the line's crossings of the triangles' edges (the grid lines and
// the diagonals), so those crossings decide it.
std::vector<bool> ExactViewshed(const Dem &dem) {
    std::vector<bool> visible(size_t(kCells) * kCells);
    const double observer = dem.At(0, 0) + kObserverHeight;
    std::vector<double> crossings;
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            crossings.clear();
            for (int k = 1; k < i; ++k)
                crossings.push_back(double(k) / i);
            for (int k = 1; k < j; ++k)
                crossings.push_back(double(k) / j);
            for (int k = std::min(i - j, 0) + 1; k < std::max(i - j, 0); ++k)
                crossings.push_back(double(k) / (i - j));
            const double target = dem.At(i, j);
            bool seen = true;
            for (double t : crossings) {
                double h = 0.0;
                if (dem.HeightAt(t * i * kCellSize, t * j * kCellSize, h) &&
                    h > observer + t * (target - observer) + 1e-6) {
                    seen = false;
                    break;
                }
            }
            visible[size_t(j) * kCells + i] = seen;
        }
    return visible;
}

// The engine's viewshed: observer 10 m above cell (0, 0), looking at the
// far corner's ground. Every cell lies within 45 degrees of that direction
// across and within 30 degrees up or down: openings of 100 and 80 degrees
// hold them all, and keep the viewing pyramid (drawn to count what lies
// inside it) within the capture's depth range, where the widest openings
// would reach hundreds of kilometres away.
void SetViewshed(AnalysisRig &rig, const Dem &dem) {
    CGLWindow &w = rig.Window();
    w.SetAnalysisViewer(CellPoint(dem, 0, 0, kObserverHeight));
    w.SetAnalysisTarget(CellPoint(dem, kCells - 1, kCells - 1));
    w.SetViewshedAngleHor(100.0);
    w.SetViewshedAngleVer(80.0);
}

// The sun 30 degrees high in the south-east, as a unit vector towards it.
Vector3D SunDirection() {
    return Vector3D(std::sin(kSunElevation), std::cos(kSunElevation) * std::sin(kSunAzimuth),
                    std::cos(kSunElevation) * std::cos(kSunAzimuth));
}

// The CPU peer of the sun shadow: from each cell centre, steps of an eighth
// of a cell towards the sun over the DEM's surface until the ray leaves the
// grid or rises above its highest point.
std::vector<bool> RayCastShadow(const Dem &dem) {
    const Vector3D sun = SunDirection();
    const double horizontal = std::hypot(sun.y, sun.z);
    const double dx = sun.y / horizontal, dy = sun.z / horizontal;
    const double rise = sun.x / horizontal;
    double highest = 0.0;
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            highest = std::max(highest, dem.At(i, j));
    const double step = 0.125 * kCellSize;
    std::vector<bool> shaded(size_t(kCells) * kCells);
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const double x0 = i * kCellSize, y0 = j * kCellSize;
            double z = dem.At(i, j);
            bool hit = false;
            for (double t = step; z <= highest; t += step) {
                double h = 0.0;
                z = dem.At(i, j) + t * rise;
                if (!dem.HeightAt(x0 + t * dx, y0 + t * dy, h))
                    break;
                if (h > z + 0.01) {
                    hit = true;
                    break;
                }
            }
            shaded[size_t(j) * kCells + i] = hit;
        }
    return shaded;
}

// A cell's answer read from the capture: the overlay's lines and markers
// cover a few cells, which are left out of the comparison.
enum class Answer { No, Yes, Unknown };

// How two answers compare over the cells (the observer's excepted), as
// benchmark counters in percent of the cells compared.
void ReportAgreement(benchmark::State &state, const std::vector<Answer> &engine,
                     const std::vector<bool> &peer) {
    int compared = 0, differ = 0, engineYes = 0, peerYes = 0;
    for (size_t k = 1; k < engine.size(); ++k) {
        if (engine[k] == Answer::Unknown)
            continue;
        ++compared;
        const bool yes = engine[k] == Answer::Yes;
        differ += yes != peer[k];
        engineYes += yes;
        peerYes += peer[k];
    }
    if (compared == 0) {
        state.SkipWithError("no cell could be read");
        return;
    }
    state.counters["differing_cells_percent"] = 100.0 * differ / compared;
    state.counters["engine_yes_percent"] = 100.0 * engineYes / compared;
    state.counters["peer_yes_percent"] = 100.0 * peerYes / compared;
    state.counters["cells_left_out"] = double(engine.size() - 1 - compared);
}

// How far each side is from the exact answer (percent of the cells the
// engine's capture answers for): what is left between the engine and the
// peer that the peer's own approximation makes.
void ReportExact(benchmark::State &state, const std::vector<Answer> &engine,
                 const std::vector<bool> &peer, const std::vector<bool> &exact) {
    int compared = 0, engineOff = 0, peerOff = 0;
    for (size_t k = 1; k < engine.size(); ++k) {
        if (engine[k] == Answer::Unknown)
            continue;
        ++compared;
        engineOff += (engine[k] == Answer::Yes) != exact[k];
        peerOff += peer[k] != exact[k];
    }
    if (compared == 0)
        return;
    state.counters["engine_vs_exact_percent"] = 100.0 * engineOff / compared;
    state.counters["peer_vs_exact_percent"] = 100.0 * peerOff / compared;
}

void BM_ViewshedEngine(benchmark::State &state) {
    Dem dem(state.range(0));
    AnalysisRig rig(dem);
    if (!dem.IsValid() || !rig.IsValid()) {
        state.SkipWithError("no DEM or GL target");
        return;
    }
    SetViewshed(rig, dem);
    rig.TimeAnalysis(state, 1);
    // Half green over white is seen, half red over white hidden.
    std::vector<Answer> visible(size_t(kCells) * kCells);
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const uint32_t p = rig.PixelAt(CellPoint(dem, i, j));
            const bool green = Green(p) == 255 && std::abs(Red(p) - 128) <= 2;
            const bool red = Red(p) == 255 && std::abs(Green(p) - 128) <= 2;
            visible[size_t(j) * kCells + i] =
                green ? Answer::Yes : (red ? Answer::No : Answer::Unknown);
        }
    const std::vector<bool> gdal = GdalViewshed(dem);
    if (gdal.empty()) {
        state.SkipWithError("GDAL's viewshed failed");
        return;
    }
    ReportAgreement(state, visible, gdal);
    ReportExact(state, visible, gdal, ExactViewshed(dem));
}
BENCHMARK(BM_ViewshedEngine)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_ViewshedDrawOnly(benchmark::State &state) {
    Dem dem(state.range(0));
    AnalysisRig rig(dem);
    if (!dem.IsValid() || !rig.IsValid()) {
        state.SkipWithError("no DEM or GL target");
        return;
    }
    SetViewshed(rig, dem);
    rig.TimeDrawOnly(state, 1);
}
BENCHMARK(BM_ViewshedDrawOnly)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ViewshedGdal(benchmark::State &state) {
    Dem dem(state.range(0));
    if (!dem.IsValid()) {
        state.SkipWithError("no DEM");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(GdalViewshed(dem));
}
BENCHMARK(BM_ViewshedGdal)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

// The sun of the peers' shadow, casting the mesh's shadow in the window.
void CastSunShadowOfTheMesh(AnalysisRig &rig) {
    const Vector3D sun = SunDirection();
    CScene &scene = rig.Window().Scene();
    scene.sunDirection[0] = sun.x;
    scene.sunDirection[1] = sun.y;
    scene.sunDirection[2] = sun.z;
    rig.Window().ClearOccluders();
    rig.Window().AddOccluder(rig.MeshId());
}

void BM_SunShadowEngine(benchmark::State &state) {
    Dem dem(state.range(0));
    AnalysisRig rig(dem);
    if (!dem.IsValid() || !rig.IsValid()) {
        state.SkipWithError("no DEM or GL target");
        return;
    }
    CastSunShadowOfTheMesh(rig);
    rig.TimeAnalysis(state, 2);
    // Black at alpha 128 over white: shaded cells are mid grey.
    std::vector<Answer> shaded(size_t(kCells) * kCells);
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const int red = Red(rig.PixelAt(CellPoint(dem, i, j)));
            shaded[size_t(j) * kCells + i] =
                red == 255 ? Answer::No : (std::abs(red - 127) <= 2 ? Answer::Yes : Answer::Unknown);
        }
    rig.Window().ClearOccluders();
    ReportAgreement(state, shaded, RayCastShadow(dem));
}
BENCHMARK(BM_SunShadowEngine)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SunShadowDrawOnly(benchmark::State &state) {
    Dem dem(state.range(0));
    AnalysisRig rig(dem);
    if (!dem.IsValid() || !rig.IsValid()) {
        state.SkipWithError("no DEM or GL target");
        return;
    }
    CastSunShadowOfTheMesh(rig);
    rig.TimeDrawOnly(state, 2);
    rig.Window().ClearOccluders();
}
BENCHMARK(BM_SunShadowDrawOnly)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SunShadowRayCast(benchmark::State &state) {
    Dem dem(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(RayCastShadow(dem));
}
BENCHMARK(BM_SunShadowRayCast)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
