#pragma once

#include <cstdint>
#include <string>

#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"

class CGLWindow;

// The scene manager of one viewer window, embedded in it. Constructed on the
// host thread with the window; its start-up, resets and teardown run on the
// window's render thread.
class CScene {
public:
    explicit CScene(CGLWindow *window);
    ~CScene();
    CScene(const CScene &) = delete;
    CScene &operator=(const CScene &) = delete;

    // Render thread, once, after the GL contexts exist: start-up resources
    // from the data engine and the loader threads.
    void LoadResources();
    // Render thread, between frames: empties the scene for a new project.
    void Reset();
    // Render thread, at loop exit with the render context current.
    void Destroy();

    // True when the GL extension string lists the name as a whole word;
    // otherwise logs the missing extension.
    static bool HasGLExtension(const char *name);

    void SetStatusText(const wchar_t *text);
    void SetStatusTextA(const char *text);
    void SetMouseTip(const wchar_t *text);
    std::wstring StatusText() const;
    std::string StatusTextA() const;

    CGLWindow *m_window;
    HWND sceneWindowHandle = nullptr;
    uint8_t m_language = 0;
    bool m_threadsStarted = false;
    bool m_tagsLoaded = false;
    int32_t m_width = 10;
    int32_t m_height = 10;
    double m_msPerTick = 0.0;

    // Scene camera: world metres, unit axes; right = forward x up.
    double eye[3] = {36378137.0, 0.0, 0.0};
    double forward[3] = {-1.0, 0.0, 0.0};
    double up[3] = {0.0, 0.0, 1.0};
    double right[3] = {0.0, -1.0, 0.0};
    double altitude = 100.0;
    double heightAboveGround = 100.0;
    bool navTooltipVisible = false;
    uint32_t navTooltipTime = 0;

private:
    bool IsWindowRunning() const;

    mutable platform::CriticalSection m_textLock;
    std::wstring m_statusText;
    std::string m_statusTextA;
    std::wstring m_mouseTip;
    platform::CriticalSection m_poiLock;
};
