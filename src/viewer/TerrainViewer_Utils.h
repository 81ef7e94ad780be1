#pragma once

#include "core/Export.h"
#include <cstdint>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton; its remaining members arrive with the
// facade work.
class ORBELUNE_API TerrainViewer_Utils {
public:
    // The current view at width x height (in/out) as blue-green-red pixels,
    // rows bottom-up; the window owns the buffer until its next capture.
    // Null for a window that is not the current viewer or when refused.
    unsigned char *CaptureScreen(const HWND &hWnd, int &width, int &height);
    void StartMousePick(const HWND &hWnd);
    void StopMousePick(const HWND &hWnd);
    void SetPenSize(const HWND &hWnd, int size);
    void SetPenColor(const HWND &hWnd, uint32_t colour);
};
