#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/window/WindowTypes.h"

class CGLWindow;

// Which windows show a viewer and which one is current. The current window's
// handle is kept in a word shared by every process that loads the library,
// so with a maximum window count of 0 only one viewer runs across processes.
// The map and the maximum are used on the host thread; the current window is
// also written by each render thread when it starts.
class WindowRegistry {
public:
    static std::map<HWND, CGLWindow *> &Windows();
    static CGLWindow *Find(HWND hWnd);

    static HWND CurrentHandle();
    static void SetCurrentHandle(HWND hWnd);
    // Clears the shared handle only while it still names hWnd.
    static void ClearCurrentHandle(HWND hWnd);
    static CGLWindow *CurrentWindow();
    static void SetCurrentWindow(CGLWindow *window);

    // 0 means one viewer across all processes; 3 at load.
    static uint8_t MaxWindowCount();
    static void SetMaxWindowCount(uint8_t count);

    // Makes a window with a viewer current; logs and fails for one without.
    static bool Activate(HWND hWnd);
    // The current-viewer rule of the window-bound facade members.
    static bool IsCurrentViewer(HWND hWnd);
    // Why IsCurrentViewer refuses the handle, for the log.
    static std::string RefusalReason(HWND hWnd);

    // Lets the scene model apply the current-viewer rule through this registry.
    static void InstallSceneRule();

    // The name of the shared current-viewer word.
    static constexpr const char *kSharedWordName = "/orbelune-current-viewer";
};
