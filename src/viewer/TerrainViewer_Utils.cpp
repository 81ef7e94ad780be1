/*
 * Carries out small window services by running a call on the guarded window, or under the plain
 * guard where no window is involved. Only the capture has logic of its own: it settles the picture
 * size before drawing and reports it back.
 */
#include "viewer/TerrainViewer_Utils.h"

#include <algorithm>

#include "platform/memory/FreedMemory.h"
#include "viewer/CapturePixels.h"
#include "viewer/GuardedViewerCall.h"

unsigned char *TerrainViewer_Utils::CaptureScreen(const HWND &hWnd, int &width, int &height) {
    return GuardedViewerCall(hWnd, nullptr, [&](CGLWindow &window) {
        // The host gets the size drawn: the window would scale a picture up
        // to a larger request without adding detail.
        int32_t w = RoundDownTo4(std::clamp(width, kCaptureMinSide, kCaptureMaxRenderSide));
        // Clamping comes before rounding: 1366 becomes 1364, 5000 becomes 3000, and 2 is raised to
        // 4, which the rounding leaves alone.
        int32_t h = RoundDownTo4(std::clamp(height, kCaptureMinSide, kCaptureMaxRenderSide));
        unsigned char *pixels = window.CaptureScreen(w, h);
        // The caller's sizes change only together with a picture, so after a null result they
        // still hold the request.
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

void TerrainViewer_Utils::DumpMemory() {
    GuardedCall([] { platform::ReturnFreedMemory(); });
}

void TerrainViewer_Utils::SetPenSize(const HWND &hWnd, float size) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPenSize(size); });
}

void TerrainViewer_Utils::SetPenColor(const HWND &hWnd, uint32_t colour) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetPenColor(colour); });
}

void TerrainViewer_Utils::DisableAnalyse(const HWND &) {}

void TerrainViewer_Utils::SetInteractMode(const HWND &, uint8_t) {}
