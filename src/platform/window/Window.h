#pragma once

#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"

// Windows of the platform layer. A host makes a window here and hands its
// handle to the viewer. With an X display the window is a real X11 window;
// without one it is an off-screen window whose client size the host sets.
// Input state (keys, cursor, capture, cursor shape) is kept per window so
// that a host or a test can drive it and read it back.
namespace platform {

enum class WindowKind { Automatic, OffScreen, X11 };

struct WindowOptions {
    int32_t width = 800;
    int32_t height = 600;
    std::wstring title = L"Orbelune";
    WindowKind kind = WindowKind::Automatic;
};

// Null when the window cannot be made (an X11 window without a display).
HWND CreateHostWindow(const WindowOptions &options);
void DestroyHostWindow(HWND hWnd);
bool IsWindow(HWND hWnd);
WindowKind GetWindowKind(HWND hWnd);
// True when an X display can be opened (DISPLAY set and reachable).
bool IsDisplayAvailable();

bool GetClientRect(HWND hWnd, Rect *rect);
// The window's rectangle in screen coordinates: an off-screen window sits
// at the screen's origin, an X11 window where the server placed it.
bool GetWindowRect(HWND hWnd, Rect *rect);
// Off-screen windows take the size at once; X11 windows ask the server.
// Either way a WM_SIZE message is queued for the host.
bool SetClientSize(HWND hWnd, int32_t width, int32_t height);
bool UpdateWindow(HWND hWnd);

// Message queue of a window, read by the host thread.
bool PostMessage(HWND hWnd, uint32_t message, uint32_t wParam, long lParam);
// Takes the oldest message of the window (any window when hWnd is null).
bool PeekMessage(WindowMessage *out, HWND hWnd, bool remove = true);
// Turns pending X11 events of the window, due hover notifications and raw
// input of registered devices into queued messages; returns the number
// queued.
int PumpWindowEvents(HWND hWnd);
// Asks for one WM_MOUSEHOVER once the cursor has rested on the window for
// the given time (the window's pump posts it).
bool TrackMouseHover(HWND hWnd, uint32_t hoverMs);
// The default window procedure: keeps the per-window input state and answers 0.
long DefWindowProc(HWND hWnd, uint32_t message, uint32_t wParam, long lParam);

// Key state as GetAsyncKeyState reports it: top bit set while down.
int16_t GetAsyncKeyState(HWND hWnd, int virtualKey);
void SetKeyState(HWND hWnd, int virtualKey, bool down);

bool GetCursorPos(HWND hWnd, Point *clientPoint);
bool SetCursorPos(HWND hWnd, int32_t x, int32_t y);
HWND SetCapture(HWND hWnd);
bool ReleaseCapture();
HWND GetCapture();
// Cursors are named by the library's resource id; the handle carries it.
HCURSOR LoadCursorResource(int resourceId);
int CursorResourceId(HCURSOR cursor);
HCURSOR SetCursor(HWND hWnd, HCURSOR cursor);
HCURSOR GetCursor(HWND hWnd);

// Last window given focus through SetFocus (the "active window").
HWND GetActiveWindow();
void SetFocus(HWND hWnd);

// Native details for the GL layer only.
struct NativeWindow {
    WindowKind kind = WindowKind::OffScreen;
    void *display = nullptr;  // X11 Display*
    unsigned long window = 0; // X11 Window
};
bool GetNativeWindow(HWND hWnd, NativeWindow *out);

} // namespace platform
