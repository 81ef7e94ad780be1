#pragma once

#include <cstdint>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton; its remaining members arrive with the
// facade work.
class TerrainViewer_Camera {
public:
    // Layout mode of the views (0 to 6) for the current viewer window.
    void SetViewportMode(const HWND &hWnd, uint8_t mode);
    uint8_t GetViewportMode() const;
    // The inset view of layout mode 5: x, y, width, height as fractions of
    // the window, y from the top.
    void SetSubViewPosition(const HWND &hWnd, float x, float y, float width, float height);

    static bool GetSupportUnderGround() { return m_bSupportUnderGround; }

    // The camera may go below the ground (false at load).
    static bool m_bSupportUnderGround;
};
