#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the visual analyses and measurements drawn
// over the window's frame. Members act on the current viewer's window only.
class ORBELUNE_API TerrainViewer_VisualAnalysis {
public:
    // Modes: 1 viewshed from the viewer to the target, 2 sun shadow,
    // 3 distance along clicked points, 4 horizontal distance, 5 height and
    // slope between two clicked points. Modes 3 to 5 start without points and
    // switch the window to interaction mode 12. Mode 0 and modes above 5 are
    // accepted and change nothing. False for a window that is not current.
    bool StartAnalyse(const HWND &hWnd, const uint8_t &mode);
    // Ends the analysis; a measurement also returns to interaction mode 0.
    void StopAnalyse(const HWND &hWnd);
    // 0 while nothing is analysed, and for a window that is not current.
    uint8_t GetAnalysisMode(const HWND &hWnd);
    // Viewer and target of the viewshed in source coordinates.
    void SetViewerPosition(const HWND &hWnd, const double &x, const double &y, const double &z);
    void SetTargetPosition(const HWND &hWnd, const double &x, const double &y, const double &z);
    // The stored positions in source coordinates; untouched when refused.
    void GetViewerPosition(const HWND &hWnd, double &x, double &y, double &z);
    void GetTargetPosition(const HWND &hWnd, double &x, double &y, double &z);
    // Full horizontal and vertical openings of the viewshed in degrees (10 to
    // 179; other values are brought into that range).
    void SetViewshedAngleHor(const HWND &hWnd, const double &degrees);
    void SetViewshedAngleVer(const HWND &hWnd, const double &degrees);
    // The openings as stored; 0 for a window that is not current.
    double GetViewshedAngleHor(const HWND &hWnd);
    double GetViewshedAngleVer(const HWND &hWnd);
    // Colour of the sun shadow: its bytes in memory order are red, green,
    // blue and alpha.
    void SetShadowColor(const HWND &hWnd, const uint32_t &colour);
    // 0x80000000 for a window that is not current.
    uint32_t GetShadowColor(const HWND &hWnd);
    // Ids of the objects that cast shadows in the analyses; false for a
    // window that is not current.
    bool AddOccluder(const HWND &hWnd, const std::string &id);
    void ClearOccluder(const HWND &hWnd);
};
