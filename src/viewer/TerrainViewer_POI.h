#pragma once

#include "core/Export.h"
#include <cstdint>

#include "platform/gdi/GdiBitmap.h"
#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the points of interest (POIs) and screen
// texts of the current viewer's window, and its add-tag help. Every member
// acts only for the current viewer's window; otherwise it changes nothing and
// answers 0. "World" positions are Earth-centred metres, "Sphere" positions
// longitude and latitude in degrees with an altitude in metres above the
// sphere; texts may be null.
class ORBELUNE_API TerrainViewer_POI {
public:
    // A POI shown while the eye is nearer than `visibleDistance` metres. An
    // id that exists already moves that POI.
    void AddPoiWorld(const HWND &hWnd, uint32_t id, uint8_t type, float visibleDistance, double x,
                     double y, double z, const wchar_t *name, const wchar_t *info);
    void AddPoiSphere(const HWND &hWnd, uint32_t id, uint8_t type, float visibleDistance,
                      double longitude, double latitude, double altitude, const wchar_t *name,
                      const wchar_t *info);
    // The same with an icon scaled by `size`: the icon stands 24 x `size`
    // pixels high on the screen (1 is the plain icon, 32 gives 768 pixels).
    // The engine reads the bitmap once and deletes it.
    void AddPoiWorldEx(const HWND &hWnd, uint32_t id, uint8_t type, float visibleDistance, double x,
                       double y, double z, const wchar_t *name, const wchar_t *info, float size,
                       HBITMAP icon);
    void AddPoiSphereEx(const HWND &hWnd, uint32_t id, uint8_t type, float visibleDistance,
                        double longitude, double latitude, double altitude, const wchar_t *name,
                        const wchar_t *info, float size, HBITMAP icon);
    // The icon's scale factor, as `size` above.
    void SetPoiSize(const HWND &hWnd, uint32_t id, float size);
    void SetPoiName(const HWND &hWnd, uint32_t id, const wchar_t *name);
    void SetPoiInfo(const HWND &hWnd, uint32_t id, const wchar_t *info);
    void SetPoiVisibleDistance(const HWND &hWnd, uint32_t id, float distance);
    void RemovePoi(const HWND &hWnd, uint32_t id);
    void RemoveAllPoi(const HWND &hWnd);
    // The id of the POI under the window point (top-left origin); 0 when
    // none.
    uint32_t PickPOI(const HWND &hWnd, platform::Point point);
    // The POI drawn as the current one (its information shown).
    void SetCurrentPoi(const HWND &hWnd, uint32_t id);
    // Looks straight down, north up, at the centre of all POIs from the
    // distance that shows them all; nothing without POIs.
    void FindBestPoiView(const HWND &hWnd);
    // A text at a point of the source coordinate system, shown while the eye
    // is nearer than `visibleDistance` metres.
    void AddText(const HWND &hWnd, double x, double y, double z, const wchar_t *text,
                 float visibleDistance);
    void RemoveAllText(const HWND &hWnd);
    // The status text, shown as the help tip.
    void SetMessageText(const HWND &hWnd, const wchar_t *text);
    // The add-tag help tip and the pick cursor, on and off.
    void ShowAddTagHelp(const HWND &hWnd);
    void HideAddTagHelp(const HWND &hWnd);
};
