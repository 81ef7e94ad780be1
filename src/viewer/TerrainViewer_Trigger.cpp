/*
 * Passes trigger requests on to the window behind the handle. Each method wraps its window call in
 * GuardedViewerCall, which hands the lambda a window to work on. The two Sphere variants only
 * convert their position and then call the World variant of the same kind, so the window receives
 * Earth-centred coordinates either way.
 */
#include "viewer/TerrainViewer_Trigger.h"

#include "viewer/FacadePositions.h"
#include "viewer/GuardedViewerCall.h"

void TerrainViewer_Trigger::AddCameraTriggerWorld(const HWND &hWnd, uint32_t id, double x, double y,
                                                  double z, uint32_t value, bool flag) {
    GuardedViewerCall(
        hWnd, [&](CGLWindow &window) { window.AddCameraTrigger(id, x, y, z, value, flag); });
}

// The conversion needs no window and runs before the handle is looked at; the guard is entered
// once, inside AddCameraTriggerWorld.
void TerrainViewer_Trigger::AddCameraTriggerSphere(const HWND &hWnd, uint32_t id, double longitude,
                                                   double latitude, double altitude, uint32_t value,
                                                   bool flag) {
    const kmt::Vector3D p = SpherePointToWorld(longitude, latitude, altitude);
    AddCameraTriggerWorld(hWnd, id, p.x, p.y, p.z, value, flag);
}

void TerrainViewer_Trigger::AddMouseTriggerWorld(const HWND &hWnd, uint32_t id, double x, double y,
                                                 double z, uint32_t value, bool flag) {
    GuardedViewerCall(hWnd,
                      [&](CGLWindow &window) { window.AddMouseTrigger(id, x, y, z, value, flag); });
}

void TerrainViewer_Trigger::AddMouseTriggerSphere(const HWND &hWnd, uint32_t id, double longitude,
                                                  double latitude, double altitude, uint32_t value,
                                                  bool flag) {
    const kmt::Vector3D p = SpherePointToWorld(longitude, latitude, altitude);
    AddMouseTriggerWorld(hWnd, id, p.x, p.y, p.z, value, flag);
}

void TerrainViewer_Trigger::RemoveCameraTrigger(const HWND &hWnd, uint32_t id) {
    // Only the id goes to the window, so a caller needs neither the position nor the value to take
    // a trigger away.
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.RemoveCameraTrigger(id); });
}
