/*
 * Forwards what project files ask for to the viewer, keeping no state of its own. Configuration
 * and terrain switches go to the viewer singleton and need no window, whereas loading a terrain
 * and flying to an object act on the current window. Without one, the load reports kNothingToRead
 * and the flight is skipped.
 */
#include "viewer/ConfigProjectHost.h"

#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"

namespace {

CGLWindow *CurrentWindow() {
    // The cast is unchecked, so each window registered as current must be a CGLWindow; null stays
    // null.
    return static_cast<CGLWindow *>(SceneWindows::Current());
}

} // namespace

std::wstring ConfigProjectHost::GetXMLInfo() {
    return TerrainViewer::instance().config.GetXMLInfo();
}

void ConfigProjectHost::SetXMLInfo(const std::wstring &xml) {
    TerrainViewer::instance().config.SetXMLInfo(xml);
}

long ConfigProjectHost::LoadTerrain(const std::wstring &path, const std::wstring &password) {
    CGLWindow *window = CurrentWindow();
    if (window == nullptr)
        return SceneResult::kNothingToRead;
    CScene &scene = window->Scene();
    const long result = scene.LoadTerrain(path, password);
    // A project saved later must not name a terrain that never opened; the
    // one already open stays the scene's.
    if (result != 0 && result != SceneResult::kDuplicateId)
        scene.ForgetTerrainConnection();
    return result;
}

void ConfigProjectHost::SetShowDEM(bool show) {
    TerrainViewer::instance().terrain.SetShowDEM(show);
}

void ConfigProjectHost::SetDOMLayer(uint8_t layer) {
    TerrainViewer::instance().terrain.SetDOMLayer(layer);
}

void ConfigProjectHost::FlyToObject(const std::string &id, int32_t action) {
    // The action is cut to its low 8 bits, so 256 would arrive as 0.
    if (CGLWindow *window = CurrentWindow())
        window->FlyToObject(id, static_cast<uint8_t>(action));
}
