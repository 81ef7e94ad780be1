#include "viewer/TerrainViewer_Utils.h"

#include "viewer/GuardedViewerCall.h"

unsigned char *TerrainViewer_Utils::CaptureScreen(const HWND &hWnd, int &width, int &height) {
    return GuardedViewerCall(hWnd, nullptr, [&](CGLWindow &window) {
        int32_t w = width, h = height;
        unsigned char *pixels = window.CaptureScreen(w, h);
        if (pixels) {
            width = w;
            height = h;
        }
        return pixels;
    });
}

void TerrainViewer_Utils::StartMousePick(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.StartMousePick(); });
}

void TerrainViewer_Utils::StopMousePick(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.StopMousePick(); });
}

void TerrainViewer_Utils::SetPenSize(const HWND &hWnd, int size) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPenSize(size); });
}

void TerrainViewer_Utils::SetPenColor(const HWND &hWnd, uint32_t colour) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPenColor(colour); });
}
