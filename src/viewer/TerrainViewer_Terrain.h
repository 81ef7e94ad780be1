#pragma once

#include "core/Export.h"
#include <string>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the current window's terrain. Further
// members (display switches, measurements, best paths) arrive with the
// terrain facade work.
class ORBELUNE_API TerrainViewer_Terrain {
public:
    // Opens the terrain registered under `path` in the current window's data
    // engine and connects it. 1 when no window is current; otherwise the
    // scene's answer: 0 (or another success code), 0x800403ED while a
    // terrain is connected, 0x800403EE for an empty path, the data engine's
    // failure code. A failure forgets the path and password again, so a
    // later Connect does not retry a terrain that could not be opened.
    long Load(const std::wstring &path, const std::wstring &password);
    // Connects the terrain the window's scene has stored (from an earlier
    // Load or a project). 1 when the handle is not the current viewer's.
    long Connect(HWND hWnd);
    // True while the window's scene has a terrain connected.
    bool IsConnected(HWND hWnd);
};
