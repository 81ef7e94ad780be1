#include "viewer/TerrainViewer_VisualAnalysis.h"

#include "core/CCoordSystem.h"
#include "viewer/GuardedViewerCall.h"

bool TerrainViewer_VisualAnalysis::StartAnalyse(const HWND &hWnd, const uint8_t &mode) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        window.StartAnalysis(mode);
        return true;
    });
}

void TerrainViewer_VisualAnalysis::StopAnalyse(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.StopAnalysis(); });
}

uint8_t TerrainViewer_VisualAnalysis::GetAnalysisMode(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, uint8_t{0},
                             [](CGLWindow &window) { return window.GetAnalysisMode(); });
}

void TerrainViewer_VisualAnalysis::SetViewerPosition(const HWND &hWnd, const double &x,
                                                     const double &y, const double &z) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        kmt::Vector3D world(x, y, z);
        CCoordSystem::SourceToWorld(world);
        window.SetAnalysisViewer(world);
    });
}

void TerrainViewer_VisualAnalysis::SetTargetPosition(const HWND &hWnd, const double &x,
                                                     const double &y, const double &z) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        kmt::Vector3D world(x, y, z);
        CCoordSystem::SourceToWorld(world);
        window.SetAnalysisTarget(world);
    });
}

void TerrainViewer_VisualAnalysis::SetViewshedAngleHor(const HWND &hWnd, const double &degrees) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetViewshedAngleHor(degrees); });
}

void TerrainViewer_VisualAnalysis::SetViewshedAngleVer(const HWND &hWnd, const double &degrees) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetViewshedAngleVer(degrees); });
}

void TerrainViewer_VisualAnalysis::SetShadowColor(const HWND &hWnd, const uint32_t &colour) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetShadowColour(colour); });
}

bool TerrainViewer_VisualAnalysis::AddOccluder(const HWND &hWnd, const std::string &id) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        window.AddOccluder(id);
        return true;
    });
}

void TerrainViewer_VisualAnalysis::ClearOccluder(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.ClearOccluders(); });
}
