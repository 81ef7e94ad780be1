/*
 * Passes the head-up display switches to and from the shared g_renderSettings object, one field
 * per setter and getter pair. The switches are independent of each other, and none is tied to a
 * window: hiding the compass hides it in all viewer windows. Nothing is redrawn here; the next
 * frame picks the change up.
 */
#include "viewer/TerrainViewer_Overlay.h"

#include "viewer/RenderSettings.h"

void TerrainViewer_Overlay::SetShowLogo(const bool &show) {
    g_renderSettings.showLogo = show;
}

bool TerrainViewer_Overlay::GetShowLogo() const {
    return g_renderSettings.showLogo;
}

void TerrainViewer_Overlay::SetShowCompass(const bool &show) {
    g_renderSettings.showCompass = show;
}

bool TerrainViewer_Overlay::GetShowCompass() const {
    return g_renderSettings.showCompass;
}

void TerrainViewer_Overlay::SetShowScaleBar(const bool &show) {
    g_renderSettings.showScaleBar = show;
}

bool TerrainViewer_Overlay::GetShowScaleBar() const {
    return g_renderSettings.showScaleBar;
}

void TerrainViewer_Overlay::SetShowCameraInfo(const bool &show) {
    g_renderSettings.showCameraInfo = show;
}

bool TerrainViewer_Overlay::GetShowCameraInfo() const {
    return g_renderSettings.showCameraInfo;
}

void TerrainViewer_Overlay::SetShowHelpInfo(const bool &show) {
    g_renderSettings.showHelpInfo = show;
}

bool TerrainViewer_Overlay::GetShowHelpInfo() const {
    return g_renderSettings.showHelpInfo;
}
