#pragma once

#include "core/Export.h"
#include <string>

#include "platform/window/WindowTypes.h"
#include "scene/SceneTypes.h"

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
    // The process-wide terrain display switch: relief shown (true) or a
    // flat globe; off at load. For the current viewer window the camera is
    // kept above the new ground, the objects are placed again over it and
    // the window's terrain follows.
    void SetShowDEM(bool show);
    bool GetShowDEM() const;
    // The process-wide DOM layer (the imagery layer the terrain shows, 0 to
    // 8; 1 at load and after a scene reset). Values above 8 and the value
    // already set change nothing; a new one goes to the current window's
    // terrain, whose tiles load their imagery again.
    void SetDOMLayer(const unsigned char &layer);
    // The current window's terrain's own value; the setting without one.
    unsigned char GetDOMLayer() const;
    // True when the window's last frame drew its terrain settled: no tile
    // request pending or being composed, no result waiting to be applied,
    // nothing split or merged. What a host waits for before a capture that
    // must not depend on timing. False for a handle that is not the current
    // viewer's and for a window without a terrain.
    bool IsSettled(HWND hWnd);
    // Ground height (metres) of the current window's terrain at the
    // position (degrees) with the accuracy level; 0 without a current
    // window, while the relief is hidden or where no terrain is.
    double GetGroundHeight(double longitude, double latitude, GroundHeightAccuracyLevel &level);
};
