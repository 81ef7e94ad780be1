#pragma once

#include "core/Export.h"
#include <cstdint>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the camera and mouse triggers of the
// current viewer's window (an id, a position, a value and a flag the host
// chooses). The window keeps them for the host; "World" positions are
// Earth-centred metres, "Sphere" positions longitude and latitude in degrees
// with an altitude in metres above the sphere. Other windows change nothing.
class ORBELUNE_API TerrainViewer_Trigger {
public:
    void AddCameraTriggerWorld(const HWND &hWnd, uint32_t id, double x, double y, double z,
                               uint32_t value, bool flag);
    void AddCameraTriggerSphere(const HWND &hWnd, uint32_t id, double longitude, double latitude,
                                double altitude, uint32_t value, bool flag);
    void AddMouseTriggerWorld(const HWND &hWnd, uint32_t id, double x, double y, double z,
                              uint32_t value, bool flag);
    void AddMouseTriggerSphere(const HWND &hWnd, uint32_t id, double longitude, double latitude,
                               double altitude, uint32_t value, bool flag);
    // The first camera trigger with the id; an id added twice needs two
    // removals.
    void RemoveCameraTrigger(const HWND &hWnd, uint32_t id);
};
