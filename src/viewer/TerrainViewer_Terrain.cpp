#include "viewer/TerrainViewer_Terrain.h"

#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "viewer/CScene.h"
#include "viewer/GuardedViewerCall.h"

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
