#include "viewer/TerrainViewer_Utils.h"

#include "core/LogFile.h"
#include "viewer/CGLWindow.h"
#include "viewer/WindowRegistry.h"

unsigned char *TerrainViewer_Utils::CaptureScreen(const HWND &hWnd, int &width, int &height) {
    try {
        if (!WindowRegistry::IsCurrentViewer(hWnd))
            return nullptr;
        int32_t w = width, h = height;
        unsigned char *pixels = WindowRegistry::CurrentWindow()->CaptureScreen(w, h);
        if (pixels) {
            width = w;
            height = h;
        }
        return pixels;
    } catch (const std::exception &e) {
        g_reportLog.ErrorA("CaptureScreen failed: %s", e.what());
    } catch (...) {
        g_reportLog.Error(L"CaptureScreen failed.");
    }
    return nullptr;
}

void TerrainViewer_Utils::StartMousePick(const HWND &hWnd) {
    if (WindowRegistry::IsCurrentViewer(hWnd))
        WindowRegistry::CurrentWindow()->StartMousePick();
}

void TerrainViewer_Utils::StopMousePick(const HWND &hWnd) {
    if (WindowRegistry::IsCurrentViewer(hWnd))
        WindowRegistry::CurrentWindow()->StopMousePick();
}

void TerrainViewer_Utils::SetPenSize(const HWND &hWnd, int size) {
    if (WindowRegistry::IsCurrentViewer(hWnd))
        WindowRegistry::CurrentWindow()->SetPenSize(size);
}

void TerrainViewer_Utils::SetPenColor(const HWND &hWnd, uint32_t colour) {
    if (WindowRegistry::IsCurrentViewer(hWnd))
        WindowRegistry::CurrentWindow()->SetPenColor(colour);
}
