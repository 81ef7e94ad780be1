// orbelune-host: a small host program. Makes a window (X11 when a display is
// available, otherwise off-screen), starts a viewer on it, forwards the
// window's events as messages, runs for a number of frames or seconds,
// leaves, and prints the frame count and rate the viewer logged.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "HostDataEngine.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "PngFile.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "primitives/C2DPolygon.h"
#include "primitives/C3DArrow.h"
#include "primitives/C3DPolygon.h"
#include "primitives/CArc.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPolyline.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scenelayer/CSceneLayer.h"
#include "terrain/CImageryLayer.h"
#include "viewer/TerrainViewer.h"

namespace {

std::atomic<int> g_passes{0};

bool OnEvent(PellucorCallbackType type, void *) {
    if (type == PELLUCOR_RENDER_PASS_DONE)
        ++g_passes;
    return true;
}

struct Options {
    bool help = false;
    int width = 800;
    int height = 600;
    double seconds = 3.0;
    int frames = 0;
    platform::WindowKind kind = platform::WindowKind::Automatic;
    std::string capturePath; // PNG of the screen captured before leaving
    std::string saveProject; // project file written once the scene is made and settled
    std::string loadProject; // project file opened before the run
    int layout = 0;          // layout mode of the views, 0 to 6
    // --fly lon,lat,alt[,tilt,heading]: a scripted flight to look at (lon,
    // lat) in degrees from alt metres away, straight down unless a tilt and
    // a heading (degrees) are given; the run ends when it arrives.
    bool fly = false;
    double flyTo[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    // Prints the camera after the first frame and before leaving.
    bool reportCamera = false;
    // The data engine's store (read only): start-up packages and layers.
    std::string storePath;
    // A terrain store (read only) whose terrain the window opens; without
    // --fly the camera then flies to look down on the terrain's extent.
    std::string terrainPath;
    std::string terrainPassword;
    // --city FILE: a city store (what orbelune-terrain --demo-city writes)
    // whose scene layer, named after the file, the window opens; the capture
    // then waits until the layer has no request pending.
    std::string cityPath;
    // --focus-centre: once the city is ready, the scene entity under the
    // window's centre is picked and its proxy focused (its model's box is
    // drawn over it in white) before the capture. --capture-before-focus
    // FILE: the view just before the pick, captured as --capture does.
    bool focusCentre = false;
    std::string captureBeforeFocus;
    // --features host:port/layer: a layer of a feature web service whose
    // definition and feature count are printed once the viewer runs.
    std::string features;
    // --feature-layer INFO [--feature-style FILE], repeatable: feature
    // layers over layer information (a file path or a connection), each with
    // the style document of the file given after it (its default style
    // otherwise).
    struct FeatureLayerOption {
        std::string info;
        std::string styleFile;
    };
    std::vector<FeatureLayerOption> featureLayers;
    // --relief: the terrain's relief shown instead of a flat globe.
    bool relief = false;
    // --drape file: a three-band raster draped over the terrain as an
    // imagery layer.
    std::string drapePath;
    // --circle lon,lat,radius: a red circle (radius in metres) clamped to
    // the ground.
    bool circle = false;
    double circleAt[3] = {0.0, 0.0, 0.0};
    // --shapes lon,lat: solids standing on the terrain in a row east of that
    // point and flat shapes draped over the ground north of it.
    bool shapes = false;
    // --model lon,lat,FILE: a model file standing on the terrain there,
    // imported by the importer plug-in of its extension.
    std::string modelFile;
    // --mover: the model also travels a circular route around its place.
    bool mover = false;
    // --route-avi FILE: a camera route over the model recorded into FILE.
    std::string routeAvi;
    // --video lon,lat,height,FILE: a video projected straight down onto the
    // ground there from `height` metres above it.
    std::string videoFile;
    double videoAt[3] = {0.0, 0.0, 0.0};
    // --smoke: a smoke effect rising from the top of the model.
    bool smoke = false;
    double modelAt[2] = {0.0, 0.0};
    double shapesAt[2] = {0.0, 0.0};
    // --hole lon,lat,size: a square hole through the terrain (size in
    // metres), through which the background shows.
    bool hole = false;
    double holeAt[3] = {0.0, 0.0, 0.0};
    // --terrace lon,lat,size,altitude: a square terrain modifier in set mode
    // that flattens the ground inside it to the altitude (metres).
    bool terrace = false;
    double terraceAt[4] = {0.0, 0.0, 0.0, 0.0};
    // --lake lon,lat,size,altitude: a square water polygon at the altitude
    // (metres), laid into a valley so that the slopes around it rise out of it.
    bool lake = false;
    double lakeAt[4] = {0.0, 0.0, 0.0, 0.0};
    // --slope-block lon,lat,size,height: a square polygon on a slope,
    // extruded by the height (metres) from the ground under each vertex.
    bool slopeBlock = false;
    double slopeBlockAt[4] = {0.0, 0.0, 0.0, 0.0};
    // --settle: once the flight arrived, the capture waits until the
    // terrain has settled (no tile pending, being composed or waiting to be
    // applied), so that it does not depend on the machine's speed.
    bool settle = false;
    // --fly-time ms: how long the flight takes (the engine's default
    // otherwise; 0 jumps at once).
    int flyTime = -1;
    // --atmosphere: the scattering sky instead of the classic one.
    bool atmosphere = false;
    // After the flight (and the settled terrain): --wheel N turns the wheel
    // N notches forward, one every few frames; --walk N walks forward for N
    // frames at the walk height.
    int wheelNotches = 0;
    int walkFrames = 0;
    // --best-path lon1,lat1,lon2,lat2: once the terrain has settled, both
    // best paths between the two points (the slope-limited grid path and the
    // geodesic over the terrain mesh) with their lengths; the geodesic is
    // drawn as a line clamped to the ground.
    bool bestPath = false;
    double bestPathEnds[4] = {0.0, 0.0, 0.0, 0.0};
};

// Usage on stdout when asked for (--help), on stderr after a wrong command line.
void Usage(std::FILE *out) {
    std::fputs("usage: orbelune-host [options]\n"
               "Shows the engine's globe in a window and drives it from the command line.\n"
               "  [--seconds S] [--frames N] [--size WxH] [--offscreen|--x11]\n"
               "  [--capture out.png] [--layout 0-6] [--fly lon,lat,alt[,tilt,heading]]\n"
               "  [--report-camera] [--store file] [--terrain file [--terrain-password P]]\n"
               "  [--city city.store [--focus-centre [--capture-before-focus out.png]]]\n"
               "  [--fly-time ms] [--relief] [--drape image.tif] [--circle lon,lat,radius]\n"
               "  [--mover] [--route-avi route.avi] [--video lon,lat,height,clip.avi] [--smoke]\n"
               "  [--shapes lon,lat] [--model lon,lat,file] [--hole lon,lat,size]\n"
               "  [--terrace lon,lat,size,altitude] [--lake lon,lat,size,altitude]\n"
               "  [--slope-block lon,lat,size,height]\n"
               "  [--settle] [--atmosphere] [--wheel N] [--walk N]\n"
               "  [--features host:port/layer] [--best-path lon1,lat1,lon2,lat2]\n"
               "  [--feature-layer info [--feature-style file]]...\n"
               "  [--save-project file.tqx] [--load-project file.tqx]\n"
               "  [--help]\n",
               out);
}

bool Parse(int argc, char **argv, Options *options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue) {
            options->seconds = std::atof(argv[++i]);
        } else if (arg == "--frames" && hasValue) {
            options->frames = std::atoi(argv[++i]);
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &options->width, &options->height) != 2)
                return false;
        } else if (arg == "--layout" && hasValue) {
            options->layout = std::atoi(argv[++i]);
        } else if (arg == "--capture" && hasValue) {
            options->capturePath = argv[++i];
        } else if (arg == "--save-project" && hasValue) {
            options->saveProject = argv[++i];
        } else if (arg == "--load-project" && hasValue) {
            options->loadProject = argv[++i];
        } else if (arg == "--fly" && hasValue) {
            const int read =
                std::sscanf(argv[++i], "%lf,%lf,%lf,%lf,%lf", &options->flyTo[0],
                            &options->flyTo[1], &options->flyTo[2], &options->flyTo[3],
                            &options->flyTo[4]);
            options->fly = read == 3 || read == 5;
            if (!options->fly)
                return false;
        } else if (arg == "--best-path" && hasValue) {
            double *e = options->bestPathEnds;
            options->bestPath =
                std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &e[0], &e[1], &e[2], &e[3]) == 4;
            if (!options->bestPath)
                return false;
        } else if (arg == "--circle" && hasValue) {
            options->circle = std::sscanf(argv[++i], "%lf,%lf,%lf", &options->circleAt[0],
                                          &options->circleAt[1], &options->circleAt[2]) == 3 &&
                              options->circleAt[2] > 0.0;
            if (!options->circle)
                return false;
        } else if (arg == "--model" && hasValue) {
            const std::string value = argv[++i];
            int used = 0;
            if (std::sscanf(value.c_str(), "%lf,%lf,%n", &options->modelAt[0],
                            &options->modelAt[1], &used) != 2 ||
                used <= 0)
                return false;
            options->modelFile = value.substr(size_t(used));
        } else if (arg == "--hole" && hasValue) {
            double *h = options->holeAt;
            options->hole = std::sscanf(argv[++i], "%lf,%lf,%lf", &h[0], &h[1], &h[2]) == 3 &&
                            h[2] > 0.0;
            if (!options->hole)
                return false;
        } else if (arg == "--terrace" && hasValue) {
            double *t = options->terraceAt;
            options->terrace =
                std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &t[0], &t[1], &t[2], &t[3]) == 4 &&
                t[2] > 0.0;
            if (!options->terrace)
                return false;
        } else if (arg == "--lake" && hasValue) {
            double *l = options->lakeAt;
            options->lake =
                std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &l[0], &l[1], &l[2], &l[3]) == 4 &&
                l[2] > 0.0;
            if (!options->lake)
                return false;
        } else if (arg == "--slope-block" && hasValue) {
            double *b = options->slopeBlockAt;
            options->slopeBlock =
                std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &b[0], &b[1], &b[2], &b[3]) == 4 &&
                b[2] > 0.0 && b[3] > 0.0;
            if (!options->slopeBlock)
                return false;
        } else if (arg == "--shapes" && hasValue) {
            options->shapes = std::sscanf(argv[++i], "%lf,%lf", &options->shapesAt[0],
                                          &options->shapesAt[1]) == 2;
            if (!options->shapes)
                return false;
        } else if (arg == "--drape" && hasValue) {
            options->drapePath = argv[++i];
        } else if (arg == "--mover") {
            options->mover = true;
        } else if (arg == "--smoke") {
            options->smoke = true;
        } else if (arg == "--video" && hasValue) {
            const std::string value = argv[++i];
            int used = 0;
            if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%n", &options->videoAt[0],
                            &options->videoAt[1], &options->videoAt[2], &used) != 3 ||
                used <= 0 || options->videoAt[2] <= 0.0)
                return false;
            options->videoFile = value.substr(size_t(used));
        } else if (arg == "--route-avi" && hasValue) {
            options->routeAvi = argv[++i];
        } else if (arg == "--relief") {
            options->relief = true;
        } else if (arg == "--fly-time" && hasValue) {
            options->flyTime = std::atoi(argv[++i]);
            if (options->flyTime < 0)
                return false;
        } else if (arg == "--atmosphere") {
            options->atmosphere = true;
        } else if (arg == "--wheel" && hasValue) {
            options->wheelNotches = std::atoi(argv[++i]);
        } else if (arg == "--walk" && hasValue) {
            options->walkFrames = std::atoi(argv[++i]);
        } else if (arg == "--settle") {
            options->settle = true;
        } else if (arg == "--store" && hasValue) {
            options->storePath = argv[++i];
        } else if (arg == "--terrain" && hasValue) {
            options->terrainPath = argv[++i];
        } else if (arg == "--city" && hasValue) {
            options->cityPath = argv[++i];
        } else if (arg == "--focus-centre") {
            options->focusCentre = true;
        } else if (arg == "--capture-before-focus" && hasValue) {
            options->captureBeforeFocus = argv[++i];
        } else if (arg == "--terrain-password" && hasValue) {
            options->terrainPassword = argv[++i];
        } else if (arg == "--features" && hasValue) {
            options->features = argv[++i];
        } else if (arg == "--feature-layer" && hasValue) {
            options->featureLayers.push_back({argv[++i], ""});
        } else if (arg == "--feature-style" && hasValue) {
            // The style of the layer named just before.
            if (options->featureLayers.empty())
                return false;
            options->featureLayers.back().styleFile = argv[++i];
        } else if (arg == "--report-camera") {
            options->reportCamera = true;
        } else if (arg == "--offscreen") {
            options->kind = platform::WindowKind::OffScreen;
        } else if (arg == "--x11") {
            options->kind = platform::WindowKind::X11;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else {
            std::fprintf(stderr, "orbelune-host: unknown option or missing value: %s\n", arg.c_str());
            return false;
        }
    }
    return options->width > 0 && options->height > 0;
}

// A sized window becomes the current viewer, as it does when a user
// touches it: facade calls act on the current viewer only.
void MakeCurrent(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    viewer.WindowProc(hWnd, platform::WM_SIZE, 0,
                      platform::MakeLParam(options.width, options.height));
}

void PrintCamera(TerrainViewer &viewer, HWND hWnd, const char *when) {
    double lon = 0, lat = 0, alt = 0, tilt = 0, heading = 0;
    if (viewer.camera.GetCameraSphere(hWnd, lon, lat, alt, tilt, heading)) {
        // The ground the camera is kept above: the terrain drawn while its
        // relief is shown, else the sphere.
        GroundHeightAccuracyLevel level = GroundHeightCoarse;
        const double ground = viewer.terrain.GetGroundHeight(lon, lat, level);
        std::printf("camera %s: lon=%.6f lat=%.6f alt=%.1f tilt=%.4f heading=%.4f ground=%.1f\n",
                    when, lon, lat, alt, tilt, heading, ground);
    }
    std::fflush(stdout);
}

// Forwards the window's pending messages to the viewer; true when the window
// was closed.
bool PumpMessages(TerrainViewer &viewer, HWND hWnd, bool *arrived) {
    bool closed = false;
    platform::PumpWindowEvents(hWnd);
    platform::WindowMessage message;
    while (platform::PeekMessage(&message, hWnd)) {
        if (message.message == platform::WM_CLOSE)
            closed = true;
        // The engine's camera message: wParam 2 ends a flight.
        if (message.message == 1025 && message.wParam == 2)
            *arrived = true;
        viewer.WindowProc(hWnd, message.message, message.wParam, message.lParam);
    }
    return closed;
}

// Opens a store read-only; null with a message on stderr.
std::unique_ptr<Kelvoran> OpenStore(const std::string &path, const char *what) {
    KelvoranOpenOptions storeOptions;
    storeOptions.readOnly = true;
    long code = 0;
    auto store = OpenKelvoran(std::filesystem::path(path).wstring(), storeOptions, code);
    if (!store)
        std::fprintf(stderr, "orbelune-host: cannot open the %s %s (0x%lx)\n", what, path.c_str(),
                     static_cast<unsigned long>(code));
    return store;
}

// Opens the terrain of the terrain store in the current window, once the
// window's render thread has drawn a frame (its terrain manager exists from
// then on). The flight
// that looks down on its extent is stored into `options` unless the caller
// chose one. False with a message when the terrain does not open.
// The window's first frame has run (its GL set-up done): false when the
// window was closed first.
bool WaitForFirstFrame(TerrainViewer &viewer, HWND hWnd) {
    const uint32_t start = platform::timeGetTime();
    bool arrived = false;
    while (g_passes == 0 && platform::timeGetTime() - start < 60000) {
        if (PumpMessages(viewer, hWnd, &arrived))
            return false;
        platform::Sleep(5);
    }
    return true;
}

bool OpenTerrain(TerrainViewer &viewer, HWND hWnd, Kelvoran &terrainStore, Options &options) {
    if (!WaitForFirstFrame(viewer, hWnd))
        return false;
    MakeCurrent(viewer, hWnd, options);
    const std::wstring name =
        kelvoran::TerrainLayerName(std::filesystem::path(options.terrainPath).wstring());
    const std::wstring password = platform::Utf8ToWide(options.terrainPassword);
    const long code = viewer.terrain.Load(name, password);
    if (kelvoran::IsFailure(code) || code == 1) {
        std::fprintf(stderr, "orbelune-host: cannot open the terrain %s (0x%lx)\n",
                     options.terrainPath.c_str(), static_cast<unsigned long>(code));
        return false;
    }
    // The engine keeps one record per layer: this is the one the window got.
    long again = 0;
    const TERRAININFO *info = terrainStore.registerTerrainLayer(name, password, again);
    std::printf("terrain: %s layer %d\n", platform::WideToUtf8(name).c_str(),
                info ? info->layerId : -1);
    if (!info || !info->hasExtent)
        return true;
    const TerrainExtent &e = info->extent;
    std::printf("terrain extent: west=%.6f south=%.6f east=%.6f north=%.6f\n", e.west, e.south,
                e.east, e.north);
    if (!options.fly) {
        // High enough that a 60 degree view holds the whole extent.
        constexpr double kMetresPerDegree = 111319.49;
        const double latitude = 0.5 * (e.north + e.south);
        const double span =
            std::max((e.east - e.west) * std::cos(latitude * M_PI / 180.0), e.north - e.south) *
            kMetresPerDegree;
        options.fly = true;
        options.flyTo[0] = 0.5 * (e.west + e.east);
        options.flyTo[1] = latitude;
        options.flyTo[2] = std::max(1000.0, 1.2 * span);
    }
    std::fflush(stdout);
    return true;
}

// Opens the city store's scene layer (named after the store's file) in the
// tree's root group once the window has drawn a frame; null with a message
// when it does not open.
CSceneLayer *OpenCity(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    if (!WaitForFirstFrame(viewer, hWnd))
        return nullptr;
    MakeCurrent(viewer, hWnd, options);
    const std::wstring name = std::filesystem::path(options.cityPath).filename().wstring();
    long code = 0;
    CSceneLayer *layer =
        CInformationTree::CreateSceneLayer(hWnd, code, L"", name, CInformationTree::GetRootID());
    if (!layer) {
        std::fprintf(stderr, "orbelune-host: cannot open the city %s (0x%lx)\n",
                     options.cityPath.c_str(), static_cast<unsigned long>(code));
        return nullptr;
    }
    std::printf("city: %s scene %u\n", platform::WideToUtf8(name).c_str(), layer->GetSceneID());
    std::fflush(stdout);
    return layer;
}

// Draws on until the city layer has asked for what it shows and got it: no
// request pending, with models loaded, for a second and at least ten frames
// in a row (entities in view ask for their models as the frames cull them,
// and fade in over a few hundred milliseconds once they have them). False
// when that does not happen within a generous time.
bool WaitForCity(TerrainViewer &viewer, HWND hWnd, const Options &options, CSceneLayer &layer) {
    constexpr uint32_t kQuietMs = 1000;
    constexpr int kQuietFrames = 10;
    const uint32_t start = platform::timeGetTime();
    uint32_t quietSince = 0;
    int quietFrom = -1;
    bool arrived = false;
    while (platform::timeGetTime() - start < 120000) {
        if (PumpMessages(viewer, hWnd, &arrived))
            return false;
        MakeCurrent(viewer, hWnd, options);
        const uint32_t now = platform::timeGetTime();
        if (!layer.GetPendingRequests().IsIdle() || layer.GetModelCount() == 0) {
            quietFrom = -1;
        } else if (quietFrom < 0) {
            quietFrom = g_passes;
            quietSince = now;
        } else if (g_passes - quietFrom >= kQuietFrames && now - quietSince >= kQuietMs) {
            std::printf("city: %zu entities, %zu models, no request pending\n",
                        layer.GetEntityCount(), layer.GetModelCount());
            std::fflush(stdout);
            return true;
        }
        platform::Sleep(5);
    }
    std::fprintf(stderr, "orbelune-host: the city's requests did not end\n");
    return false;
}

// The shapes of the relief demo, kilometres across so that they show from
// the demo's camera: a box, a cone, a cylinder, a sphere and a 3D arrow
// standing on the ground in a row east of (lon, lat), a pipe above the ground behind them, and
// a draped ellipse, filled arc and style-4 arrow north of the row, a wide
// dashed line clamped to the ground south of it and a translucent polygon
// draped west of it. Colours are 0xBBGGRR. False with a message when one cannot be made.
bool MakeDemoShapes(HWND hWnd, double lon, double lat) {
    const std::string root = CInformationTree::GetRootID();
    const double step = 0.14;
    auto at = [&](int column, double north, double altitude) {
        return kmt::Vector3D(lon + column * step, lat + north, altitude);
    };
    const unsigned long black = 0x000000;
    std::vector<CRenderable *> made = {
        ObjectManager::CreateBox(hWnd, at(0, 0.0, 0.0), 6000.0, 6000.0, 7000.0, 30.0, black, 1.0,
                                 0x2080F0, HeightRelativeToGround, root, L"demo box"),
        ObjectManager::CreateCone(hWnd, at(1, 0.0, 0.0), 3500.0, 9000.0, 24, black, 1.0,
                                  0x30C0F0, HeightRelativeToGround, root, L"demo cone"),
        ObjectManager::CreateCylinder(hWnd, at(2, 0.0, 0.0), 3000.0, 7000.0, 24, black, 1.0,
                                      0xC06020, HeightRelativeToGround, root, L"demo cylinder"),
        ObjectManager::CreateSphere(hWnd, at(3, 0.0, 0.0), 3500.0, SphereNormal, 10, black, 1.0,
                                    0xC040C0, HeightRelativeToGround, root, L"demo sphere"),
        ObjectManager::Create3DArrow(hWnd, at(4, 0.0, 0.0), 0.0, 12000.0, 1, 3000.0, black, 1.0,
                                     0x20C0C0, HeightRelativeToGround, root, L"demo 3D arrow"),
        ObjectManager::CreatePipeLine(hWnd, at(0, 0.1, 8000.0), at(4, 0.1, 8000.0), 1200.0,
                                      16, 0.0, 0.0, 1.0, 0x4040FF, HeightAbsolute, root,
                                      L"demo pipe"),
        ObjectManager::CreateEllipse(hWnd, at(0, 0.25, 0.0), 9000.0, 5000.0, 48, 0xFFFFFF, 0.8,
                                     0xFF8000, HeightClampToGround, root, L"demo ellipse"),
        ObjectManager::CreateArc(hWnd, at(2, 0.3, 0.0), 11000.0, 11000.0, 0.0, 90.0, 48, 0xFFFFFF,
                                 0.8, 0x00FFFF, HeightClampToGround, root, L"demo arc"),
        ObjectManager::CreateArrow(hWnd, at(4, 0.25, 0.0), 0.0, 16000.0, 4, 0xFFFFFF, 0.8,
                                   0x00FF00, HeightClampToGround, root, L"demo arrow"),
    };
    // A wide dashed magenta line clamped to the ground across the valleys
    // south of the row, and a translucent violet polygon draped west of it.
    CPolyline *dashed = ObjectManager::CreatePolyline(
        hWnd, {at(-1, -0.1, 0.0), at(1, -0.07, 0.0), at(3, -0.1, 0.0), at(5, -0.05, 0.0)},
        0xFF00FF, HeightClampToGround, root, L"demo dashed line");
    if (dashed) {
        dashed->SetLineWidth(6.0);
        dashed->SetLineStyle(0xFF00);
    }
    made.push_back(dashed);
    made.push_back(ObjectManager::Create2DPolygon(
        hWnd, {at(-1, 0.09, 0.0), at(0, 0.09, 0.0), at(0, 0.17, 0.0), at(-1, 0.19, 0.0)}, 0xFFFFFF,
        0.45, 0xFF4080, HeightClampToGround, root, L"demo translucent polygon"));
    if (std::count(made.begin(), made.end(), nullptr) > 0) {
        std::fprintf(stderr, "orbelune-host: cannot make the demo shapes\n");
        return false;
    }
    std::printf("shapes: %zu\n", made.size());
    return true;
}

// The overlay label of the relief demo: a cyan "Orbelune" in the middle of
// a grey panel (tinted by the same cyan) below the coordinates at the top left,
// in front of the scene. The panel's image is written into `folder`.
bool MakeDemoOverlayLabel(HWND hWnd, const std::filesystem::path &folder) {
    const int side = 8;
    const std::vector<uint8_t> grey(size_t(side) * side * 3, 96);
    const std::filesystem::path panelPath = folder / "demo-panel.png";
    if (!WriteBgrBottomUpPng(panelPath.string(), grey.data(), side, side)) {
        std::fprintf(stderr, "orbelune-host: cannot write %s\n", panelPath.string().c_str());
        return false;
    }
    OverlayLabel *overlay =
        ObjectManager::CreateOverlayLabel(hWnd, 64, 42, CInformationTree::GetRootID(), L"");
    if (!overlay) {
        std::fprintf(stderr, "orbelune-host: cannot make the demo overlay label\n");
        return false;
    }
    overlay->setImageFileName(panelPath.wstring());
    overlay->setText(L"Orbelune");
    overlay->setFontName(L"Arial");
    overlay->setFontSize(16);
    overlay->setColor(0x00FFFF00); // cyan (0xBBGGRR)
    overlay->setTextLayout(4);     // centred in the panel
    overlay->setWidth(104.0f);
    overlay->setHeight(30.0f);
    std::printf("overlay labels: 1\n");
    return true;
}

// The labels of the relief demo beside its shapes: a magenta text with an
// icon, standing 3 km above the ground on a yellow leader, and the icon alone
// as an image label. The icon (red over white, 32 x 32) is written into
// `folder`. False with a message when one cannot be made.
bool MakeDemoLabels(HWND hWnd, double lon, double lat, const std::filesystem::path &folder) {
    const int side = 32;
    std::vector<uint8_t> icon(size_t(side) * side * 3);
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            uint8_t *bgr = &icon[(size_t(row) * side + col) * 3];
            // Rows run bottom-up: the upper half is red.
            const bool top = row >= side / 2;
            bgr[0] = top ? 0 : 255;
            bgr[1] = top ? 0 : 255;
            bgr[2] = 255;
        }
    const std::filesystem::path iconPath = folder / "demo-icon.png";
    if (!WriteBgrBottomUpPng(iconPath.string(), icon.data(), side, side)) {
        std::fprintf(stderr, "orbelune-host: cannot write %s\n", iconPath.string().c_str());
        return false;
    }
    const std::string root = CInformationTree::GetRootID();
    _LabelStruct text;
    text.text = L"Orbelune";
    text.textColor = 0x00FF00FF; // magenta (0xBBGGRR)
    text.fontName = L"Arial";
    text.iconFileName = iconPath.wstring();
    text.textOverIcon = 0;
    text.horizontalAlign = 1; // the icon left of the text
    text.verticalAlign = 2;
    text.scaleFactor = 400.0;
    Label *label = ObjectManager::CreateLabel(hWnd, text, lon + 0.3, lat + 0.2, 3000.0,
                                              HeightRelativeToGround, root, L"demo label");
    _ImageLabelStruct image;
    image.imageFileName = iconPath.wstring();
    image.scaleFactor = 400.0;
    image.leaderMode = 0;
    ImageLabel *imageLabel = ObjectManager::CreateImageLabel(
        hWnd, image, lon + 0.6, lat + 0.15, 3000.0, HeightRelativeToGround, root,
        L"demo image label");
    if (!label || !imageLabel) {
        std::fprintf(stderr, "orbelune-host: cannot make the demo labels\n");
        return false;
    }
    std::printf("labels: 2\n");
    return MakeDemoOverlayLabel(hWnd, folder);
}

// A block of buildings on the slope south of the demo shapes, kilometres
// across: flat and hipped roofs in their fill colours, sides in several
// colours, and the first house's south side dressed with the world image
// that lies beside the engine. False with a message when one cannot be made.
bool MakeDemoBuildings(HWND hWnd, double lon, double lat) {
    const std::string root = CInformationTree::GetRootID();
    // Metres east and north of the block's corner as source points.
    const double metresPerDegree = 111319.49;
    const double perLongitude = metresPerDegree * std::cos(lat * M_PI / 180.0);
    auto ring = [&](double east, double north, const std::vector<std::pair<double, double>> &m) {
        std::vector<kmt::Vector3D> points;
        for (const auto &[x, y] : m)
            points.emplace_back(lon + (east + x) / perLongitude, lat + (north + y) / metresPerDegree,
                                0.0);
        return points;
    };
    const std::vector<std::pair<double, double>> square = {
        {0, 0}, {5000, 0}, {5000, 5000}, {0, 5000}};
    const std::vector<std::pair<double, double>> ell = {
        {0, 0}, {7000, 0}, {7000, 3000}, {3000, 3000}, {3000, 6000}, {0, 6000}};
    struct House {
        double east, north, height;
        const std::vector<std::pair<double, double>> *footprint;
        RoofStyleCode roof;
        unsigned long roofColour;
        std::vector<unsigned long> sides;
    };
    const House houses[] = {
        {0, 0, 4000, &square, RoofHipped, 0x2030C0, {0x80D0F0, 0x4080C0, 0x80D0F0, 0x4080C0}},
        {8000, 0, 6000, &square, RoofFlat, 0x505050, {0xE0E0E0, 0xA0A0A0, 0xE0E0E0, 0xA0A0A0}},
        {16000, 0, 3000, &ell, RoofHipped, 0x204080,
         {0xF0F0A0, 0x60C060, 0xF0F0A0, 0x60C060, 0xF0F0A0, 0x60C060}},
        {0, 9000, 7000, &square, RoofFlat, 0x303030, {0xC08040, 0x805020, 0xC08040, 0x805020}},
        {8000, 9000, 3500, &ell, RoofHipped, 0x3020A0,
         {0xFFFFFF, 0xB0B0FF, 0xFFFFFF, 0xB0B0FF, 0xFFFFFF, 0xB0B0FF}},
    };
    const std::wstring image =
        (std::filesystem::path(platform::GetHostModuleDirectory()) / "Navigation.jpg").wstring();
    int made = 0;
    for (const House &h : houses) {
        CBuilding *building =
            ObjectManager::CreateBuilding(hWnd, ring(h.east, h.north, *h.footprint), h.height,
                                          BuildingTextured, HeightRelativeToGround, root,
                                          L"demo building");
        if (!building || building->GetSideCount() != int(h.sides.size())) {
            std::fprintf(stderr, "orbelune-host: cannot make the demo buildings\n");
            return false;
        }
        building->SetBgColor(h.roofColour);
        building->SetRoofFillType(FillColor);
        building->SetRoofStyle(h.roof);
        building->SetRooftopDeltaHeight(0.4 * h.height);
        for (size_t i = 0; i < h.sides.size(); ++i) {
            building->SetSideFillType(int(i), FillColor);
            building->SetSideColor(int(i), h.sides[i]);
        }
        if (made == 0)
            building->SetSideTexture(0, image, TilingPerAxis, 1.0, 1.0);
        ++made;
    }
    std::printf("buildings: %d\n", made);
    return true;
}

// A square of `size` metres centred on (lon, lat) in degrees, at an altitude.
std::vector<kmt::Vector3D> SquareAround(double lon, double lat, double size, double altitude) {
    constexpr double kMetresPerDegree = 6378137.0 * 3.14159265358979323846 / 180.0;
    const double dLat = size / 2.0 / kMetresPerDegree;
    const double dLon = dLat / std::cos(lat * 3.14159265358979323846 / 180.0);
    return {{lon - dLon, lat - dLat, altitude},
            {lon + dLon, lat - dLat, altitude},
            {lon + dLon, lat + dLat, altitude},
            {lon - dLon, lat + dLat, altitude}};
}

// The ground works of the relief demo: a hole through the terrain and a
// terrace cut into the slope. False with a message when one cannot be made.
bool MakeGroundWorks(HWND hWnd, const Options &options) {
    const std::string root = CInformationTree::GetRootID();
    if (options.hole) {
        const double *h = options.holeAt;
        CTerrainHole *hole = ObjectManager::CreateHoleOnTerrain(
            hWnd, SquareAround(h[0], h[1], h[2], 0.0), root, L"demo hole");
        if (!hole || hole->GetNumofVertices() != 4) {
            std::fprintf(stderr, "orbelune-host: cannot make the hole\n");
            return false;
        }
        std::printf("hole: %s\n", hole->GetID().c_str());
    }
    if (options.terrace) {
        const double *t = options.terraceAt;
        CTerrainModifier *terrace = ObjectManager::CreateTerrainModifier(
            hWnd, SquareAround(t[0], t[1], t[2], t[3]), ElevationSet, 1, 0.0, root,
            L"demo terrace");
        if (!terrace || terrace->GetNumofVertices() != 4) {
            std::fprintf(stderr, "orbelune-host: cannot make the terrace\n");
            return false;
        }
        std::printf("terrace: %.0f m\n", terrace->GetAltitude());
    }
    return true;
}

// The water of the relief demo, a lake laid into a valley at a level of its
// own, and a polygon on a slope extruded from the ground under each of its
// vertices. False with a message when one cannot be made.
bool MakeLakeAndSlopeBlock(HWND hWnd, const Options &options) {
    const std::string root = CInformationTree::GetRootID();
    if (options.lake) {
        const double *l = options.lakeAt;
        std::vector<kmt::Vector3D> ring = SquareAround(l[0], l[1], l[2], l[3]);
        CPolygonWater *lake =
            ObjectManager::CreateWater(hWnd, ring, HeightAbsolute, root, L"demo lake");
        if (!lake) {
            std::fprintf(stderr, "orbelune-host: cannot make the lake\n");
            return false;
        }
        std::printf("lake: %.0f m\n", l[3]);
    }
    if (options.slopeBlock) {
        const double *b = options.slopeBlockAt;
        C3DPolygon *block = ObjectManager::Create3DPolygon(
            hWnd, SquareAround(b[0], b[1], b[2], 0.0), b[3], 0x202020, 1.0, 0x3090E0,
            HeightRelativeToGround, root, L"demo slope block");
        if (!block || block->GetNumofVertices() != 4) {
            std::fprintf(stderr, "orbelune-host: cannot make the block on the slope\n");
            return false;
        }
        std::printf("slope block: %.0f m\n", b[3]);
    }
    return true;
}

// The model as a moving object on a circular route of four waypoints about
// 1 km around its place, 40 m above the ground.
bool SendMover(HWND hWnd, const Options &options) {
    const std::wstring file = std::filesystem::absolute(options.modelFile).wstring();
    CDynamicObject *mover = ObjectManager::CreateDynamicObject(
        hWnd, DynamicPlain, DynamicShowsModel, file.c_str(), 1.0, HeightRelativeToGround,
        CInformationTree::GetRootID(), L"demo mover");
    if (!mover) {
        std::fprintf(stderr, "orbelune-host: cannot make the moving object\n");
        return false;
    }
    constexpr double kStep = 0.01; // degrees, about 1 km
    const double corners[4][2] = {{-kStep, -kStep}, {kStep, -kStep}, {kStep, kStep}, {-kStep, kStep}};
    for (const auto &corner : corners)
        mover->AddWaypoint(options.modelAt[0] + corner[0], options.modelAt[1] + corner[1], 40.0,
                           60.0, -1);
    mover->SetCircularRout(true);
    mover->RestartRoute(0);
    std::printf("mover: %d waypoints, circular\n", mover->GetNumberOfWaypoint());
    return true;
}

// The media of the demo: the video projected onto the ground from a
// projector looking straight down, and grey smoke rising from the model's
// top, its particles kilometres across so that they show from far away.
bool MakeDemoMedia(HWND hWnd, const Options &options) {
    if (!options.videoFile.empty()) {
        const std::wstring file = std::filesystem::absolute(options.videoFile).wstring();
        CTerrainVideo *video = ObjectManager::CreateVideoOnTerrain(
            hWnd, file.c_str(),
            kmt::Vector3D(options.videoAt[0], options.videoAt[1], options.videoAt[2]),
            0.0, -90.0, HeightRelativeToGround, CInformationTree::GetRootID(), L"demo video");
        if (!video || video->GetPictureState() == CTerrainVideo::PictureNone) {
            std::fprintf(stderr, "orbelune-host: cannot project %s\n",
                         options.videoFile.c_str());
            return false;
        }
        video->SetMaxVisibilityDistance(1.0e6);
        std::printf("video: %s, %.1f s\n",
                    std::filesystem::path(options.videoFile).filename().c_str(),
                    video->GetVideoLength());
    }
    if (options.smoke && !options.modelFile.empty()) {
        ParticleEffect *smoke =
            ObjectManager::CreateParticleEffect(hWnd, CInformationTree::GetRootID(), false);
        if (!smoke) {
            std::fprintf(stderr, "orbelune-host: cannot make the smoke\n");
            return false;
        }
        // On the tower's roof, 2 km above the ground.
        smoke->SetHeightStyle(HeightRelativeToGround);
        smoke->SetPosition(options.modelAt[0], options.modelAt[1], 2000.0, 0.0, 0.0, 0.0, 0);
        smoke->SeedRandom(23);
        smoke->setEmitterType(2);
        smoke->setEmittionRate(40.0);
        smoke->setEmittionAngle(25.0);
        smoke->setEmittionVelocityMin(1.0);
        smoke->setEmittionVelocityMax(2.0);
        smoke->setParticleLifeTimeMin(3.0);
        smoke->setParticleLifeTimeMax(6.0);
        // Grey, fading out as it widens (0xAABBGGRR).
        smoke->setParticleColorBirth(0xC0909090u);
        smoke->setParticleColorDeath(0x10D0D0D0u);
        smoke->setParticleSystemScale(1000.0);
        smoke->setWindDirection(90.0);
        smoke->setWindForce(0.3);
        smoke->SetMaxVisibilityDistance(1.0e6);
        std::printf("smoke: rising\n");
    }
    return true;
}

// A camera route descending over the model, recorded frame by frame into an
// AVI file; true once the recording has ended. The route is the tree's: the
// render thread shares it while it records, so it is made through the
// factory and ended through the tree, never owned here.
bool RecordRoute(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    MakeCurrent(viewer, hWnd, options);
    CTerrainRoute *route = ObjectManager::CreateRoute(hWnd, HeightRelativeToGround,
                                                      CInformationTree::GetRootID(), L"demo route");
    if (!route) {
        std::fprintf(stderr, "orbelune-host: cannot make the camera route\n");
        return false;
    }
    const std::string routeId = route->GetID();
    const auto recorded = [&](bool ok) {
        CInformationTree::DeleteItem(hWnd, routeId);
        return ok;
    };
    kmt::Vector3D start(options.modelAt[0] - 0.06, options.modelAt[1] - 0.06, 8000.0);
    kmt::Vector3D end(options.modelAt[0] - 0.03, options.modelAt[1] - 0.04, 5000.0);
    // Looking north-east and down at the model, with no camera offset.
    route->SetUseCameraOffset(false);
    if (!route->AddWaypoint(start, 40.0, -30.0, 0.0, 0.0, 0.0, 600.0, L"start") ||
        !route->AddWaypoint(end, 35.0, -40.0, 0.0, 0.0, 0.0, 600.0, L"end")) {
        std::fprintf(stderr, "orbelune-host: cannot make the camera route\n");
        return recorded(false);
    }
    const std::wstring file = std::filesystem::absolute(options.routeAvi).wstring();
    if (!route->ExportVideo(file, 25)) {
        std::fprintf(stderr, "orbelune-host: the route cannot be recorded\n");
        return recorded(false);
    }
    bool arrived = false;
    const uint32_t start_ms = platform::timeGetTime();
    while (route->IsExporting()) {
        if (PumpMessages(viewer, hWnd, &arrived) || platform::timeGetTime() - start_ms > 300000) {
            std::fprintf(stderr, "orbelune-host: the recording did not end\n");
            return recorded(false);
        }
        platform::Sleep(5);
    }
    std::printf("route: %s recorded\n", options.routeAvi.c_str());
    return recorded(true);
}

// The scene of the relief demo in the current window: the relief shown, the
// raster draped as an imagery layer and the circle clamped to the ground.
// False with a message when a part cannot be made.
bool MakeReliefScene(TerrainViewer &viewer, HWND hWnd, const Options &options,
                     Raster::FileRasterSource *&source) {
    MakeCurrent(viewer, hWnd, options);
    if (options.relief) {
        viewer.terrain.SetShowDEM(true);
        std::printf("relief: shown\n");
    }
    if (!options.drapePath.empty()) {
        source = Raster::FileRasterSource::CreateFileRasterSource(
            Raster::RasterSourceFile, std::filesystem::path(options.drapePath).wstring(), L"");
        Raster::LRaster *raster = source ? source->OpenRaster() : nullptr;
        // The layer owns the raster from here on; the source keeps no link.
        if (raster)
            source->ForgetRaster(raster);
        long code = 0;
        CImageryLayer *layer = CInformationTree::CreateImageryLayerFromRasterData(
            hWnd, code, raster, 0, 1, 2, CInformationTree::GetRootID());
        if (!layer) {
            std::fprintf(stderr, "orbelune-host: cannot drape %s (0x%lx)\n",
                         options.drapePath.c_str(), static_cast<unsigned long>(code));
            return false;
        }
        std::printf("drape: %s layer order %.0f\n",
                    std::filesystem::path(options.drapePath).filename().string().c_str(),
                    layer->GetOrder());
    }
    if (options.circle) {
        // Red fill (colours are 0xBBGGRR), a white outline.
        CRegularPolygon *circle = ObjectManager::CreateCircle(
            hWnd, kmt::Vector3D(options.circleAt[0], options.circleAt[1], 0.0),
            options.circleAt[2], 64, 0xFFFFFF, 0.8, 0x0000FF, HeightClampToGround,
            CInformationTree::GetRootID(), L"demo circle");
        if (!circle) {
            std::fprintf(stderr, "orbelune-host: cannot make the circle\n");
            return false;
        }
        std::printf("circle: %s\n", circle->GetID().c_str());
    }
    if (options.shapes && !MakeDemoShapes(hWnd, options.shapesAt[0], options.shapesAt[1]))
        return false;
    if (options.shapes && !MakeDemoLabels(hWnd, options.shapesAt[0], options.shapesAt[1],
                                          std::filesystem::path(options.drapePath).parent_path()))
        return false;
    // The block stands south-west of the row of shapes.
    if (options.shapes &&
        !MakeDemoBuildings(hWnd, options.shapesAt[0] - 0.05, options.shapesAt[1] - 0.3))
        return false;
    if (!options.modelFile.empty()) {
        const std::wstring file = std::filesystem::absolute(options.modelFile).wstring();
        CModel *model = ObjectManager::CreateModel(
            hWnd, kmt::Vector3D(options.modelAt[0], options.modelAt[1], 0.0), file.c_str(), 0.0,
            0.0, 0.0, 1.0, HeightRelativeToGround, ModelTypeStatic, CInformationTree::GetRootID(),
            L"demo model");
        if (!model || !model->GetModelMesh()) {
            std::fprintf(stderr, "orbelune-host: cannot place the model %s\n",
                         options.modelFile.c_str());
            return false;
        }
        std::printf("model: %s\n", std::filesystem::path(options.modelFile).filename().c_str());
    }
    if (options.mover && !options.modelFile.empty() && !SendMover(hWnd, options))
        return false;
    if (!MakeDemoMedia(hWnd, options))
        return false;
    if (!MakeGroundWorks(hWnd, options))
        return false;
    if (!MakeLakeAndSlopeBlock(hWnd, options))
        return false;
    std::fflush(stdout);
    return true;
}

// Draws on until the window's terrain has settled; false when it does not
// within a generous time (a loader that stopped serving). Only frames that
// began after the call count: the one under way may still draw the camera's
// last pose before it stopped.
bool WaitForSettledTerrain(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    const uint32_t start = platform::timeGetTime();
    const int passes = g_passes;
    bool arrived = false;
    while (platform::timeGetTime() - start < 120000) {
        if (PumpMessages(viewer, hWnd, &arrived))
            return false;
        MakeCurrent(viewer, hWnd, options);
        if (g_passes >= passes + 2 && viewer.terrain.IsSettled(hWnd)) {
            std::printf("terrain: settled after %d frames\n", g_passes - passes);
            std::fflush(stdout);
            return true;
        }
        platform::Sleep(5);
    }
    std::fprintf(stderr, "orbelune-host: the terrain did not settle\n");
    return false;
}

// Both best paths between the --best-path points over the window's terrain:
// the grid path (100 cells along the segment, a quarter of that as margin,
// at most 30 degrees up or down) and the geodesic over a 50 x 50 mesh.
void PrintBestPaths(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    const double *e = options.bestPathEnds;
    std::vector<double> path;
    MakeCurrent(viewer, hWnd, options);
    const double grid =
        viewer.terrain.GetBestPath(hWnd, e[0], e[1], e[2], e[3], 100, 0.25, 30.0, 30.0, path);
    std::printf("best path (grid): %.1f m, %zu points\n", grid, path.size() / 3);
    path.clear();
    MakeCurrent(viewer, hWnd, options);
    const double geodesic = viewer.terrain.GetBestPath(hWnd, e[0], e[1], e[2], e[3], 50, path);
    std::printf("best path (geodesic): %.1f m, %zu points\n", geodesic, path.size() / 3);
    // The geodesic path as a line clamped to the relief.
    std::vector<kmt::Vector3D> points;
    for (size_t i = 0; i + 2 < path.size(); i += 3)
        points.emplace_back(path[i], path[i + 1], 0.0);
    if (points.size() >= 2 &&
        ObjectManager::CreatePolyline(hWnd, points, 0xFF0080FF, HeightClampToGround,
                                      CInformationTree::GetRootID(), L"geodesic path"))
        std::printf("best path (geodesic): drawn\n");
    std::fflush(stdout);
}

// Draws on until `count` more frames have passed; false when the window
// was closed.
bool DrawFrames(TerrainViewer &viewer, HWND hWnd, int count) {
    const int target = g_passes + count;
    bool arrived = false;
    while (g_passes < target) {
        if (PumpMessages(viewer, hWnd, &arrived))
            return false;
        platform::Sleep(2);
    }
    return true;
}

// Writes the screen at the window's size, through the capture facade, into
// a PNG; false with a message when that fails.
bool Capture(TerrainViewer &viewer, HWND hWnd, const Options &options, const std::string &path) {
    int width = options.width, height = options.height;
    MakeCurrent(viewer, hWnd, options);
    const unsigned char *pixels = viewer.utils.CaptureScreen(hWnd, width, height);
    if (!pixels || !WriteBgrBottomUpPng(path, pixels, width, height)) {
        std::fprintf(stderr, "orbelune-host: capture to %s failed\n", path.c_str());
        return false;
    }
    std::printf("capture: %s %dx%d\n", path.c_str(), width, height);
    std::fflush(stdout);
    return true;
}

// Picks the scene entity under the window's centre, as a click there would,
// and focuses its proxy; draws a few frames so the capture shows its box.
// False with a message when no entity lies there or it cannot be focused.
bool FocusCentre(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    MakeCurrent(viewer, hWnd, options);
    long kind = TerrainViewer_Render::kPickSceneEntity;
    double x = 0.0, y = 0.0, z = 0.0;
    std::string id;
    if (!viewer.render.ScreenToWorld(hWnd, options.width / 2, options.height / 2,
                                     CInformationTree::GetRootID(), kind, x, y, z, id) ||
        kind != TerrainViewer_Render::kPickSceneEntity || id.empty()) {
        std::fprintf(stderr, "orbelune-host: no building under the window's centre\n");
        return false;
    }
    std::printf("focus: %s at %.6f %.6f %.1f\n", id.c_str(), x, y, z);
    std::fflush(stdout);
    if (!viewer.render.AddFocus(hWnd, id)) {
        std::fprintf(stderr, "orbelune-host: cannot focus %s\n", id.c_str());
        return false;
    }
    return DrawFrames(viewer, hWnd, 5);
}

// The camera moves of the user after the flight: wheel notches towards what
// the camera looks at, then walking forward.
void MoveByHand(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    constexpr unsigned int kWheelNotch = 120;
    for (int i = 0; i < options.wheelNotches; ++i) {
        MakeCurrent(viewer, hWnd, options);
        viewer.WindowProc(hWnd, platform::WM_MOUSEWHEEL, kWheelNotch << 16,
                          platform::MakeLParam(options.width / 2, options.height / 2));
        if (!DrawFrames(viewer, hWnd, 3))
            return;
    }
    if (options.wheelNotches > 0)
        std::printf("wheel: %d notches\n", options.wheelNotches);
    if (options.walkFrames > 0) {
        MakeCurrent(viewer, hWnd, options);
        constexpr uint8_t kWalking = 13;
        viewer.camera.SetInteractiveMode(hWnd, kWalking);
        platform::SetKeyState(hWnd, 'W', true);
        DrawFrames(viewer, hWnd, options.walkFrames);
        platform::SetKeyState(hWnd, 'W', false);
        DrawFrames(viewer, hWnd, 2);
        std::printf("walk: %d frames\n", options.walkFrames);
    }
    std::fflush(stdout);
}

// The feature layers of the options, in the tree's root group, each with its
// style document. False with a message when one cannot be made or styled.
bool AddFeatureLayers(TerrainViewer &viewer, HWND hWnd, const Options &options,
                      std::vector<CFeatureLayer *> &layers) {
    for (const Options::FeatureLayerOption &option : options.featureLayers) {
        MakeCurrent(viewer, hWnd, options);
        long code = 0;
        CFeatureLayer *layer = CInformationTree::CreateFeatureLayer(
            hWnd, code, L"", platform::Utf8ToWide(option.info), CInformationTree::GetRootID());
        if (!layer) {
            std::fprintf(stderr, "orbelune-host: cannot open the feature layer %s (0x%lx)\n",
                         option.info.c_str(), static_cast<unsigned long>(code));
            return false;
        }
        if (!option.styleFile.empty()) {
            std::ifstream file(option.styleFile, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
            if (!file.good() && !file.eof()) {
                std::fprintf(stderr, "orbelune-host: cannot read %s\n", option.styleFile.c_str());
                return false;
            }
            if (text.empty() || !layer->SetStyleXML(platform::Utf8ToWide(text).c_str())) {
                std::fprintf(stderr, "orbelune-host: the style %s does not apply\n",
                             option.styleFile.c_str());
                return false;
            }
        }
        layers.push_back(layer);
        std::printf("feature layer: %s %s\n",
                    std::filesystem::path(option.info).filename().string().c_str(),
                    option.styleFile.empty()
                        ? "default style"
                        : std::filesystem::path(option.styleFile).filename().string().c_str());
    }
    std::fflush(stdout);
    return true;
}

// Draws frames until every cell of the feature layers is loaded or failed
// (a minute at the most), then prints how many cells are loaded.
bool WaitForFeatureBlocks(TerrainViewer &viewer, HWND hWnd, const Options &options,
                          const std::vector<CFeatureLayer *> &layers) {
    const uint32_t start = platform::timeGetTime();
    bool arrived = false;
    size_t cells = 0, loaded = 0;
    while (true) {
        cells = loaded = 0;
        size_t settled = 0;
        for (CFeatureLayer *layer : layers) {
            const size_t count = layer->GetBlockCount();
            for (uint64_t id = 0; id < count; ++id) {
                const uint8_t state = layer->GetBlockState(id);
                loaded += state == CFeatureLayer::kBlockLoaded;
                settled += state == CFeatureLayer::kBlockLoaded ||
                           state == CFeatureLayer::kBlockFailed ||
                           state == CFeatureLayer::kBlockUnknown;
            }
            cells += count;
        }
        if (settled == cells || platform::timeGetTime() - start > 60000)
            break;
        if (PumpMessages(viewer, hWnd, &arrived))
            return false;
        MakeCurrent(viewer, hWnd, options);
        platform::Sleep(5);
    }
    // A frame more draws the last blocks that arrived.
    DrawFrames(viewer, hWnd, 2);
    std::printf("feature blocks: %zu of %zu cells loaded\n", loaded, cells);
    std::fflush(stdout);
    return true;
}

// Opens the served layer "host:port/layer" as the engine opens a layer of
// the feature web service (the current window's data engine carries the
// exchanges) and prints its definition and feature count. False when the
// layer cannot be read.
bool PrintServedLayer(const std::string &address) {
    const size_t colon = address.rfind(':');
    const size_t slash = address.find('/', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || slash == std::string::npos || slash + 1 >= address.size()) {
        std::fprintf(stderr, "orbelune-host: --features wants host:port/layer\n");
        return false;
    }
    const std::string host = address.substr(0, colon);
    const int port = std::atoi(address.substr(colon + 1, slash - colon - 1).c_str());
    const std::wstring layer = platform::Utf8ToWide(address.substr(slash + 1));
    FEATUREINFO record;
    record.sourceKind = 1;
    record.layerInfo = layer + L"@" + platform::Utf8ToWide(host) + L":" + std::to_wstring(port);
    record.layerName = layer;
    record.wkt = L"EPSG:4326";
    const std::wstring wideHost = platform::Utf8ToWide(host);
    if (wideHost.size() >= FEATUREINFO::kServerHostLength) {
        std::fprintf(stderr, "orbelune-host: the host name is too long\n");
        return false;
    }
    std::wcscpy(record.serverHost, wideHost.c_str());
    record.serverPort = port;
    auto *featureClass = new CFeatureClass(&record);
    bool read = false;
    try {
        if (featureClass->Init(nullptr)) {
            std::printf("features: %s FID %s, shape %s, shape type %d\n",
                        platform::WideToUtf8(record.layerInfo).c_str(),
                        platform::WideToUtf8(featureClass->GetFIDFieldName()).c_str(),
                        platform::WideToUtf8(featureClass->GetShapeFieldName()).c_str(),
                        static_cast<int>(featureClass->GetShapeType()));
            const FeatureDefn *definition = featureClass->GetFeatureDefn();
            for (int32_t i = 0; i < definition->GetFieldCount(); ++i)
                std::printf("  field %s type %d\n",
                            platform::WideToUtf8(definition->GetFieldDefn(i)->GetName()).c_str(),
                            static_cast<int>(definition->GetFieldDefn(i)->GetFieldType()));
            std::printf("  count %d\n", featureClass->GetFeatureCount(nullptr));
            read = true;
        }
    } catch (long code) {
        std::fprintf(stderr, "orbelune-host: the served layer failed with 0x%lx: %s\n",
                     static_cast<unsigned long>(code),
                     platform::WideToUtf8(featureClass->GetLastMessage()).c_str());
    }
    featureClass->Release();
    std::fflush(stdout);
    return read;
}

// The "Perf" log's last three records, as the render thread wrote them.
void PrintPerformance() {
    // The engine writes its logs into "logs" beside the host module.
    const std::filesystem::path logs =
        std::filesystem::path(platform::GetHostModuleDirectory()) / "logs";
    std::filesystem::path newest;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(logs, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Pellucor-Perf.", 0) == 0 &&
            (newest.empty() || entry.last_write_time() > std::filesystem::last_write_time(newest)))
            newest = entry.path();
    }
    std::ifstream in(newest, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::wstring text = platform::DecodeUtf16Le(bytes.data(), bytes.size());
    const std::string utf8 = platform::WideToUtf8(text);
    std::string frameCount, fps, frameTime;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find("\r\n", start);
        if (end == std::string::npos)
            end = utf8.size();
        const std::string line = utf8.substr(start, end - start);
        if (line.rfind("FrameCount: ", 0) == 0)
            frameCount = line.substr(12);
        else if (line.rfind("Average FPS: ", 0) == 0)
            fps = line.substr(13);
        else if (line.rfind("FrameTime: ", 0) == 0)
            frameTime = line.substr(11);
        start = end + 2;
    }
    std::printf("frames: %s\naverage fps: %s\nseconds: %s\n", frameCount.c_str(), fps.c_str(),
                frameTime.c_str());
}

// Writes the window's project (its objects, layers and view) to a file, or
// opens one; the result code is printed, and anything but 0 fails the run.
bool SaveProject(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    MakeCurrent(viewer, hWnd, options);
    const long result =
        viewer.config.SaveAs(hWnd, platform::Utf8ToWide(options.saveProject), L"");
    std::printf("project saved: %s (%ld)\n", options.saveProject.c_str(), result);
    return result == 0;
}

bool LoadProject(TerrainViewer &viewer, HWND hWnd, const Options &options) {
    if (!WaitForFirstFrame(viewer, hWnd))
        return false;
    MakeCurrent(viewer, hWnd, options);
    const long result =
        viewer.config.Load(hWnd, platform::Utf8ToWide(options.loadProject), L"");
    std::printf("project loaded: %s (%ld)\n", options.loadProject.c_str(), result);
    return result == 0;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!Parse(argc, argv, &options)) {
        Usage(stderr);
        return 2;
    }
    if (options.help) {
        Usage(stdout);
        return 0;
    }
    if (std::getenv(platform::kHostModuleDirEnv) == nullptr) {
        // Logs go beside the host program unless the caller chose a folder.
        platform::SetHostModuleDirectory(std::filesystem::current_path().wstring());
    }
    platform::WindowOptions windowOptions;
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    windowOptions.title = L"Orbelune";
    windowOptions.kind = options.kind;
    HWND hWnd = platform::CreateHostWindow(windowOptions);
    if (!hWnd) {
        std::fprintf(stderr, "orbelune-host: cannot make the window\n");
        return 1;
    }
    const bool onScreen = platform::GetWindowKind(hWnd) == platform::WindowKind::X11;
    std::printf("window: %s %dx%d\n", onScreen ? "x11" : "off-screen", options.width,
                options.height);

    TerrainViewer &viewer = TerrainViewer::instance();
    viewer.setLanguage(2);
    viewer.setEventCallback(&OnEvent);
    std::unique_ptr<Kelvoran> store, terrainStore, cityStore;
    if (!options.storePath.empty())
        store = OpenStore(options.storePath, "store");
    if (!options.terrainPath.empty()) {
        terrainStore = OpenStore(options.terrainPath, "terrain");
        if (!terrainStore) {
            platform::DestroyHostWindow(hWnd);
            return 1;
        }
    }
    if (!options.cityPath.empty()) {
        cityStore = OpenStore(options.cityPath, "city");
        if (!cityStore) {
            platform::DestroyHostWindow(hWnd);
            return 1;
        }
    }
    HostDataEngine engine(store.get(), terrainStore.get(), cityStore.get());
    if (store || terrainStore || cityStore)
        viewer.setKelvoran(hWnd, &engine);
    const int result = viewer.entry(hWnd);
    if (result != 0) {
        std::fprintf(stderr, "orbelune-host: entry failed with %d\n", result);
        platform::DestroyHostWindow(hWnd);
        return 1;
    }
    viewer.camera.SetViewportMode(hWnd, static_cast<uint8_t>(options.layout));
    MakeCurrent(viewer, hWnd, options);
    int status = 0;
    // A project names its own terrain, which its load opens.
    if (terrainStore && options.loadProject.empty() &&
        !OpenTerrain(viewer, hWnd, *terrainStore, options))
        status = 1;
    if (!options.features.empty() && !PrintServedLayer(options.features))
        status = 1;
    if (status == 0 && !options.loadProject.empty() && !LoadProject(viewer, hWnd, options))
        status = 1;
    CSceneLayer *city = nullptr;
    if (status == 0 && cityStore && !(city = OpenCity(viewer, hWnd, options)))
        status = 1;
    std::vector<CFeatureLayer *> featureLayers;
    if (status == 0 && !AddFeatureLayers(viewer, hWnd, options, featureLayers))
        status = 1;
    const uint32_t start = platform::timeGetTime();
    // A flight gets its own time: the run ends when it arrives.
    const double limit = options.fly ? std::max(options.seconds, 30.0) : options.seconds;
    bool closed = false;
    bool reported = false;
    bool arrived = false;
    // Kept in static storage: it is never released (see below), and the
    // process's leak check must still find it reachable at exit.
    static Raster::FileRasterSource *drapeSource = nullptr;
    if (status == 0 && !MakeReliefScene(viewer, hWnd, options, drapeSource))
        status = 1;
    constexpr double kRadiansPerDegree = M_PI / 180.0;
    if (options.flyTime >= 0)
        viewer.camera.SetFlyTime(hWnd, static_cast<uint32_t>(options.flyTime));
    if (options.atmosphere) {
        viewer.effect.SetAtmosphere(true);
        std::printf("atmosphere: on\n");
    }
    if (options.fly && !viewer.camera.SetLookAtSphere(hWnd, options.flyTo[0], options.flyTo[1], 0.0,
                                                options.flyTo[2],
                                                options.flyTo[3] * kRadiansPerDegree,
                                                options.flyTo[4] * kRadiansPerDegree)) {
        // The run would otherwise wait out its whole time for an arrival
        // that never comes.
        std::fprintf(stderr, "orbelune-host: the flight was refused\n");
        status = 1;
    }
    // A scene or flight that failed ends the run at once: waiting out its
    // time would only hide the failure behind a time-out.
    while (!closed && status == 0) {
        closed = PumpMessages(viewer, hWnd, &arrived);
        if (options.reportCamera && !reported && g_passes > 0) {
            MakeCurrent(viewer, hWnd, options);
            PrintCamera(viewer, hWnd, "start");
            reported = true;
        }
        if (options.fly && arrived) {
            std::printf("flight: arrived\n");
            break;
        }
        const double elapsed = (platform::timeGetTime() - start) / 1000.0;
        if (options.frames > 0 ? g_passes >= options.frames : elapsed >= limit)
            break;
        platform::Sleep(5);
    }
    if (status != 0)
        closed = true;
    if (options.settle && !closed && !WaitForSettledTerrain(viewer, hWnd, options))
        status = 1;
    if (!closed && status == 0 && !featureLayers.empty()) {
        if (!WaitForFeatureBlocks(viewer, hWnd, options, featureLayers))
            status = 1;
        // The tiles under the draped blocks are painted again; a slow frame
        // rate must not leave some of them out of the capture.
        else if (options.settle && !WaitForSettledTerrain(viewer, hWnd, options))
            status = 1;
    }
    if (!closed && (options.wheelNotches > 0 || options.walkFrames > 0)) {
        MoveByHand(viewer, hWnd, options);
        // The tiles the moves brought into view are in the capture too.
        if (options.settle && !WaitForSettledTerrain(viewer, hWnd, options))
            status = 1;
    }
    if (options.reportCamera || options.fly) {
        MakeCurrent(viewer, hWnd, options);
        PrintCamera(viewer, hWnd, "end");
    }
    if (options.bestPath && !closed) {
        PrintBestPaths(viewer, hWnd, options);
        // The tiles under the drawn path are painted again before the
        // capture.
        if (options.settle && !WaitForSettledTerrain(viewer, hWnd, options))
            status = 1;
    }
    if (city && !closed && status == 0 && !WaitForCity(viewer, hWnd, options, *city))
        status = 1;
    if (city && options.focusCentre && !closed && status == 0 &&
        !options.captureBeforeFocus.empty() &&
        !Capture(viewer, hWnd, options, options.captureBeforeFocus))
        status = 1;
    if (city && options.focusCentre && !closed && status == 0 &&
        !FocusCentre(viewer, hWnd, options))
        status = 1;
    if (!options.saveProject.empty() && !closed && status == 0 &&
        !SaveProject(viewer, hWnd, options))
        status = 1;
    if (!options.routeAvi.empty() && !closed && status == 0 &&
        !RecordRoute(viewer, hWnd, options))
        status = 1;
    if (!options.capturePath.empty() && !Capture(viewer, hWnd, options, options.capturePath))
        status = 1;
    viewer.leave(hWnd);
    // The draped raster's source is not released: the layer's raster may
    // still use it until the engine's deferred releases have run, and the
    // process ends here.
    (void)drapeSource;
    platform::DestroyHostWindow(hWnd);
    PrintPerformance();
    if (options.fly && !arrived) {
        std::fprintf(stderr, "orbelune-host: the flight did not arrive\n");
        status = 1;
    }
    return status;
}
