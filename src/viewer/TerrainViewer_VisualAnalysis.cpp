/*
 * Runs the analysis calls of a host on the window its handle names, each inside GuardedViewerCall.
 * Calls with a result also pass the value to return when the guard refuses the window. Positions
 * are converted at this border, from source coordinates to world ones on the way in and back on
 * the way out, and viewshed openings are doubled when read because the window gives half angles.
 * No state is kept here; it all lives in the window.
 */
#include "viewer/TerrainViewer_VisualAnalysis.h"

#include "viewer/FacadePositions.h"
#include "viewer/GuardedViewerCall.h"

bool TerrainViewer_VisualAnalysis::StartAnalyse(const HWND &hWnd, const uint8_t &mode) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        // The result tells only that the window was reached, not that an analysis began: the mode
        // is passed on unchecked.
        window.StartAnalysis(mode);
        return true;
    });
}

void TerrainViewer_VisualAnalysis::StopAnalyse(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.StopAnalysis(); });
}

uint8_t TerrainViewer_VisualAnalysis::GetAnalysisMode(const HWND &hWnd) {
    // The fallback is spelled as uint8_t so that it has the type the lambda returns.
    return GuardedViewerCall(hWnd, uint8_t{0},
                             [](CGLWindow &window) { return window.GetAnalysisMode(); });
}

void TerrainViewer_VisualAnalysis::SetViewerPosition(const HWND &hWnd, const double &x,
                                                     const double &y, const double &z) {
    GuardedViewerCall(
        hWnd, [&](CGLWindow &window) { window.SetAnalysisViewer(SourcePointToWorld(x, y, z)); });
}

void TerrainViewer_VisualAnalysis::SetTargetPosition(const HWND &hWnd, const double &x,
                                                     const double &y, const double &z) {
    GuardedViewerCall(
        hWnd, [&](CGLWindow &window) { window.SetAnalysisTarget(SourcePointToWorld(x, y, z)); });
}

void TerrainViewer_VisualAnalysis::GetViewerPosition(const HWND &hWnd, double &x, double &y,
                                                     double &z) {
    // The outputs are written only inside the lambda, so a refused call leaves the caller's
    // numbers as they were.
    GuardedViewerCall(
        hWnd, [&](CGLWindow &window) { WorldPointToSource(window.GetMeasureStart(), x, y, z); });
}

void TerrainViewer_VisualAnalysis::GetTargetPosition(const HWND &hWnd, double &x, double &y,
                                                     double &z) {
    GuardedViewerCall(
        hWnd, [&](CGLWindow &window) { WorldPointToSource(window.GetMeasureEnd(), x, y, z); });
}

void TerrainViewer_VisualAnalysis::SetViewshedAngleHor(const HWND &hWnd, const double &degrees) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetViewshedAngleHor(degrees); });
}

void TerrainViewer_VisualAnalysis::SetViewshedAngleVer(const HWND &hWnd, const double &degrees) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetViewshedAngleVer(degrees); });
}

double TerrainViewer_VisualAnalysis::GetViewshedAngleHor(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, 0.0, [](CGLWindow &window) {
        double horizontal = 0.0, vertical = 0.0;
        // The window reports both half angles in one call; a horizontal half angle of 30 is
        // returned as an opening of 60 degrees.
        window.GetViewshedHalfAngles(horizontal, vertical);
        return 2.0 * horizontal;
    });
}

double TerrainViewer_VisualAnalysis::GetViewshedAngleVer(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, 0.0, [](CGLWindow &window) {
        double horizontal = 0.0, vertical = 0.0;
        window.GetViewshedHalfAngles(horizontal, vertical);
        return 2.0 * vertical;
    });
}

void TerrainViewer_VisualAnalysis::SetShadowColor(const HWND &hWnd, const uint32_t &colour) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetShadowColour(colour); });
}

uint32_t TerrainViewer_VisualAnalysis::GetShadowColor(const HWND &hWnd) {
    // Read in the little-endian byte order of Windows, the fallback is black with an alpha of 128,
    // about half opaque.
    return GuardedViewerCall(hWnd, uint32_t{0x80000000u},
                             [](CGLWindow &window) { return window.GetShadowColour(); });
}

bool TerrainViewer_VisualAnalysis::AddOccluder(const HWND &hWnd, const std::string &id) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        // True is returned once the id has been handed over; whether an object with that id exists
        // is not tested here.
        window.AddOccluder(id);
        return true;
    });
}

void TerrainViewer_VisualAnalysis::ClearOccluder(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.ClearOccluders(); });
}
