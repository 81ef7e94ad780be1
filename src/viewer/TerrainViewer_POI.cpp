/*
 * Forwards calls about points of interest, texts and help tips to the window behind a handle. Each
 * method hands GuardedViewerCall a lambda, which gets the CGLWindow only when the handle belongs
 * to the current viewer. Positions are turned into world coordinates inside the lambda, so the
 * window receives a single kind of position whichever method was called. A POI is addressed by the
 * host's id in all later calls.
 */
#include "viewer/TerrainViewer_POI.h"

#include "viewer/FacadePositions.h"
#include "viewer/GuardedViewerCall.h"

using kmt::Vector3D;

void TerrainViewer_POI::AddPoiWorld(const HWND &hWnd, uint32_t id, uint8_t type,
                                    float visibleDistance, double x, double y, double z,
                                    const wchar_t *name, const wchar_t *info) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        window.AddPoi(id, type, visibleDistance, Vector3D(x, y, z), name, info);
    });
}

void TerrainViewer_POI::AddPoiSphere(const HWND &hWnd, uint32_t id, uint8_t type,
                                     float visibleDistance, double longitude, double latitude,
                                     double altitude, const wchar_t *name, const wchar_t *info) {
    // Only the position differs from AddPoiWorld: degrees and altitude become Earth-centred metres
    // first, so both end in the same AddPoi and share one set of ids.
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        window.AddPoi(id, type, visibleDistance, SpherePointToWorld(longitude, latitude, altitude),
                      name, info);
    });
}

void TerrainViewer_POI::AddPoiWorldEx(const HWND &hWnd, uint32_t id, uint8_t type,
                                      float visibleDistance, double x, double y, double z,
                                      const wchar_t *name, const wchar_t *info, float size,
                                      HBITMAP icon) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        window.AddPoiEx(id, type, visibleDistance, Vector3D(x, y, z), name, info, size, icon);
    });
}

void TerrainViewer_POI::AddPoiSphereEx(const HWND &hWnd, uint32_t id, uint8_t type,
                                       float visibleDistance, double longitude, double latitude,
                                       double altitude, const wchar_t *name, const wchar_t *info,
                                       float size, HBITMAP icon) {
    // The bitmap is handed on only inside the lambda, so a call for another window never reaches
    // AddPoiEx with it.
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        window.AddPoiEx(id, type, visibleDistance,
                        SpherePointToWorld(longitude, latitude, altitude), name, info, size, icon);
    });
}

void TerrainViewer_POI::SetPoiSize(const HWND &hWnd, uint32_t id, float size) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.Scene().SetPoiSize(id, size); });
}

void TerrainViewer_POI::SetPoiName(const HWND &hWnd, uint32_t id, const wchar_t *name) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPoiName(id, name); });
}

void TerrainViewer_POI::SetPoiInfo(const HWND &hWnd, uint32_t id, const wchar_t *info) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPoiInfo(id, info); });
}

void TerrainViewer_POI::SetPoiVisibleDistance(const HWND &hWnd, uint32_t id, float distance) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPoiVisibleDistance(id, distance); });
}

void TerrainViewer_POI::RemovePoi(const HWND &hWnd, uint32_t id) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.RemovePoi(id); });
}

void TerrainViewer_POI::RemoveAllPoi(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.RemoveAllPoi(); });
}

uint32_t TerrainViewer_POI::PickPOI(const HWND &hWnd, platform::Point point) {
    // The 0 is the answer when the lambda does not run, the same value as for no POI under the
    // point; a host should therefore not use 0 as an id.
    return GuardedViewerCall(hWnd, uint32_t{0},
                             [&](CGLWindow &window) { return window.PickPoiId(point.x, point.y); });
}

// The id is not looked up here. An id of 4294967295 has the bits of -1 and so selects no POI.
void TerrainViewer_POI::SetCurrentPoi(const HWND &hWnd, uint32_t id) {
    // The scene keeps -1 for "none"; the host's id is stored as its bits.
    GuardedViewerCall(
        hWnd, [&](CGLWindow &window) { window.Scene().currentPoiId = static_cast<int32_t>(id); });
}

void TerrainViewer_POI::FindBestPoiView(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.FlyToBestPoiView(); });
}

void TerrainViewer_POI::AddText(const HWND &hWnd, double x, double y, double z, const wchar_t *text,
                                float visibleDistance) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        // Texts take source system coordinates, unlike POIs, so the same numbers give another
        // place after SetCurrentCS has changed the system. The conversion happens once, here; the
        // window is given the world point.
        window.AddText(SourcePointToWorld(x, y, z), text, visibleDistance);
    });
}

void TerrainViewer_POI::RemoveAllText(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.RemoveAllText(); });
}

void TerrainViewer_POI::SetMessageText(const HWND &hWnd, const wchar_t *text) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetMessageText(text); });
}

void TerrainViewer_POI::ShowAddTagHelp(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.ShowAddTagHelp(); });
}

void TerrainViewer_POI::HideAddTagHelp(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.HideAddTagHelp(); });
}
