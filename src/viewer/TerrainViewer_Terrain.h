#pragma once

#include "core/Export.h"
#include <string>
#include <vector>

#include "core/Vector2D.h"
#include "platform/window/WindowTypes.h"
#include "scene/SceneTypes.h"

// Facade of the viewer singleton: the current window's terrain, its display
// and measurements on its ground.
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
    // nothing split or merged; and it began and ended with no object image
    // still being decoded. What a host waits for before a capture that
    // must not depend on timing. False for a handle that is not the current
    // viewer's and for a window without a terrain.
    bool IsSettled(HWND hWnd);
    // Ground height (metres) of the current window's terrain at the
    // position (degrees) with the accuracy level; 0 without a current
    // window, while the relief is hidden or where no terrain is.
    double GetGroundHeight(double longitude, double latitude, GroundHeightAccuracyLevel &level);

    // Opacity of the current window's terrain, 0.1 to 1 (1 at start; below
    // 0.98 objects under the ground show through). False for other values
    // and without a current window.
    bool SetOpacity(double opacity);
    bool GetOpacity(double &opacity) const;
    // Coordinate system of the terrain: always 1, geographic WGS 84.
    int GetCS() const;
    // Compressed textures for the terrain's imagery (off at start). Declared
    // for the host: the terrain's imagery does not read it yet.
    void EnableCompressedTexture();
    void DisableCompressedTexture();
    bool IsCompressedTextureEnabled() const;
    // Steepest slope (degrees) of the ground around the point (degrees)
    // and its direction (degrees clockwise from north); false when the
    // handle is not the current viewer's.
    bool GetSlope(HWND hWnd, double longitude, double latitude, double &slope, double &aspect);
    // Length (metres) along the ground between the points (degrees),
    // sampled in `steps` pieces (10 to 100); 0 for another window.
    double GetGroundDistance(HWND hWnd, double longitude1, double latitude1, double longitude2,
                             double latitude2, int steps);
    // Area (square metres) of the ring of (longitude, latitude) points in
    // degrees; 0 when its edges cross and for another window. The flag is
    // kept for the host and not used.
    double GetArea(HWND hWnd, std::vector<kmt::Vector2D> &ring, bool &unused);

    // The shortest path from the start to the end (degrees) over a grid of
    // ground heights whose steps rise at most maxUpSlope and fall at most
    // maxDownSlope (degrees, both strict): the grid has `cells` cells along
    // the segment (10 to 200) and trunc(cells * marginFactor) more on every
    // side. Its length in metres with the path as (longitude, latitude, 0)
    // triples in `path`, or 0 with `path` unchanged: no path, a margin
    // factor that is negative or not a number, a grid too large to hold,
    // coinciding points, a cancelled computation, a handle that is not the
    // current viewer's. The viewer shows the progress while it runs; Esc
    // held in the viewer or StopBestPathComputing cancels it. Paths in
    // several windows run at once (the flag and the progress are shared:
    // the first grid path to end cancels the others), and other exported
    // calls go on meanwhile; leaving the window waits for its path.
    double GetBestPath(HWND hWnd, const double &longitude1, const double &latitude1,
                       const double &longitude2, const double &latitude2, int cells,
                       double marginFactor, double maxUpSlope, double maxDownSlope,
                       std::vector<double> &path);
    // The exact shortest path over the surface of the terrain mesh of
    // cells x cells (10 to 100) squares laid with the start and the end at
    // opposite corners: its length in metres, with `path` emptied first and
    // filled with (longitude, latitude, 0) triples; 0 with an empty path for
    // coinciding points or a path that could not be traced. 0 and `path`
    // unchanged for a handle that is not the current viewer's. Neither
    // progress nor cancellation; runs beside other calls as the grid path.
    double GetBestPath(HWND hWnd, const double &longitude1, const double &latitude1,
                       const double &longitude2, const double &latitude2, int cells,
                       std::vector<double> &path);
    // Cancels the running grid best paths (from another host thread; the
    // one computing is busy). Does not wait for the viewer.
    void StopBestPathComputing();
};
