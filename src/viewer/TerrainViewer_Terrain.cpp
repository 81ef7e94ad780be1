#include "viewer/TerrainViewer_Terrain.h"

#include "core/CLockable.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "scene/UpdateAltitudeStateVisitor.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CScene.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/RenderSettings.h"
#include "viewer/WindowRegistry.h"

namespace {

// The refusal of the terrain members: no current viewer for the call.
constexpr long kRefused = 1;

} // namespace

long TerrainViewer_Terrain::Load(const std::wstring &path, const std::wstring &password) {
    return GuardedCall(kRefused, [&]() -> long {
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
        return result;
    });
}

long TerrainViewer_Terrain::Connect(HWND hWnd) {
    return GuardedViewerCall(hWnd, kRefused,
                             [](CGLWindow &window) { return window.Scene().ConnectTerrain(); });
}

bool TerrainViewer_Terrain::IsConnected(HWND hWnd) {
    return GuardedViewerCall(hWnd, false, [](CGLWindow &window) {
        return window.Scene().ConnectedTerrainId() != 0;
    });
}

void TerrainViewer_Terrain::SetShowDEM(bool show) {
    GuardedCall([&] {
        g_renderSettings.showDEM = show;
        ISceneWindow *current = SceneWindows::Current();
        if (!current)
            return;
        FrameContextScope frame(current->GetFrameContext());
        CGLWindow &window = *static_cast<CGLWindow *>(current);
        {
            ScopedLock navigation(&window.NavigationLock());
            window.MarkCameraChanged();
            window.ClampCameraAltitude();
        }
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
        if (layer > kLastLayer || layer == g_renderSettings.domLayer)
            return;
        g_renderSettings.domLayer = layer;
        ISceneWindow *current = SceneWindows::Current();
        if (!current)
            return;
        if (CTerrainManager *terrain = static_cast<CGLWindow *>(current)->Scene().GetTerrainManager()) {
            terrain->SetDOMLayer(layer);
            terrain->GetLodEngine().InvalidateTiles(kImagery);
        }
    });
}

unsigned char TerrainViewer_Terrain::GetDOMLayer() const {
    return GuardedCall(static_cast<unsigned char>(g_renderSettings.domLayer), [] {
        ISceneWindow *current = SceneWindows::Current();
        const CTerrainManager *terrain =
            current ? static_cast<CGLWindow *>(current)->Scene().GetTerrainManager() : nullptr;
        return terrain ? terrain->GetDOMLayer() : static_cast<unsigned char>(g_renderSettings.domLayer);
    });
}

bool TerrainViewer_Terrain::IsSettled(HWND hWnd) {
    return GuardedViewerCall(hWnd, false, [](CGLWindow &window) {
        const CTerrainManager *terrain = window.Scene().GetTerrainManager();
        return terrain && terrain->IsSettled();
    });
}

double TerrainViewer_Terrain::GetGroundHeight(double longitude, double latitude,
                                              GroundHeightAccuracyLevel &level) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    return GuardedViewerCall(WindowRegistry::CurrentHandle(), 0.0, [&](CGLWindow &window) {
        return window.Scene().GetGroundHeight(longitude * kRadiansPerDegree,
                                              latitude * kRadiansPerDegree, level);
    });
}
