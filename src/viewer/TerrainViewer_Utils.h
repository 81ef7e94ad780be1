#pragma once

#include "core/Export.h"
#include <cstdint>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: screen captures, the mouse-pick cursor and
// the process's memory. Members with a window handle act only for the
// current viewer's window.
class ORBELUNE_API TerrainViewer_Utils {
public:
    // The current view at width x height (in/out: each kept within 4 to
    // 3000 and rounded down to a multiple of 4) as blue-green-red pixels,
    // rows bottom-up; the window owns the buffer until its next capture.
    // Null for a window that is not the current viewer or when refused.
    unsigned char *CaptureScreen(const HWND &hWnd, int &width, int &height);
    // The pick cursor and its help tip; a pick ends the mode by itself.
    void StartMousePick(const HWND &hWnd);
    void StopMousePick(const HWND &hWnd);
    // Hands the heap's free pages back to the system.
    void DumpMemory();
    // Kept for hosts; the pen is not used by any drawing.
    void SetPenSize(const HWND &hWnd, float size);
    void SetPenColor(const HWND &hWnd, uint32_t colour);
    // Kept for hosts; they do nothing (the analyses and the interaction mode
    // have facades of their own).
    void DisableAnalyse(const HWND &hWnd);
    void SetInteractMode(const HWND &hWnd, uint8_t mode);
};
