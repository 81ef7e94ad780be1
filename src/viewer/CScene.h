#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"
#include "scene/ObjectRegistry.h"
#include "viewer/ViewScene.h"

class CGLWindow;

// A camera or mouse trigger registered by the host; the scene evaluates the
// lists.
struct TriggerRecord {
    uint32_t id = 0;
    double x = 0.0, y = 0.0, z = 0.0; // world
    uint32_t value = 0;
    bool flag = false;
    bool fired = false;
};

// A text the host placed in the world, drawn on the screen by the scene.
struct ScreenText {
    kmt::Vector3D position;
    std::wstring text;
    double size = 0.0;
};

// The scene manager of one viewer window, embedded in it. Constructed on the
// host thread with the window; its start-up, resets and teardown run on the
// window's render thread.
class CScene : public ViewScene {
public:
    explicit CScene(CGLWindow *window);
    ~CScene() override;
    CScene(const CScene &) = delete;
    CScene &operator=(const CScene &) = delete;

    // Render thread, once, after the GL contexts exist: start-up resources
    // from the data engine and the loader threads.
    void LoadResources();
    // Render thread, between frames: empties the scene for a new project.
    void Reset();
    // Render thread, at loop exit with the render context current.
    void Destroy();

    // Host thread: removes an object of the tree from this window (views,
    // focus set) and queues it for release after a frame; false when the id
    // is unknown or already queued.
    bool RemoveObject(const std::string &id);

    // True when the GL extension string lists the name as a whole word;
    // otherwise logs the missing extension.
    static bool HasGLExtension(const char *name);

    void SetStatusText(const wchar_t *text);
    void SetStatusTextA(const char *text);
    void SetMouseTip(const wchar_t *text);
    std::wstring StatusText() const;
    std::string StatusTextA() const;

    // Screen texts at world positions; under the POI lock.
    void AddText(const kmt::Vector3D &position, const wchar_t *text, double size);
    std::vector<ScreenText> ScreenTexts() const;

    // What the view layout and the captures ask of the scene. The scene's
    // own drawing (terrain, sky, render queues, sub-view objects), its
    // request queues and pre-passes join as their subsystems arrive.
    // Open and close the request queues' pass around culling.
    void BeginRequestFrame() override;
    void EndRequestFrame() override;
    void RenderViewFrame(bool *cameraChanged) override;
    bool IsReflectionOn() const override { return m_reflectionOn; }
    void ViewPrepass() override {}
    void WaterPrepass() override {}
    void UpdateSubViewCamera() override {}
    CameraPose GetSubViewPose() const override { return subViewCamera; }
    void DrawSubView() override {}
    void EndFramePass(uint8_t softwareAntialiasMode) override;
    void SetViewSize(int32_t width, int32_t height) override;
    CameraPose GetCameraPose() const override;
    void SetCameraAxes(const kmt::Vector3D &forward, const kmt::Vector3D &up,
                       const kmt::Vector3D &right) override;
    void SetSunDirection(const kmt::Vector3D &direction) override;

    CGLWindow *m_window;
    ObjectRegistry m_registry;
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
    double sunDirection[3] = {0.0, 0.0, 0.0};
    // The inset view's camera; it follows the main camera until the first
    // object is added to the sub view.
    CameraPose subViewCamera;
    bool subViewFollowsCamera = true;
    bool m_reflectionOn = false;

    // Host triggers, each list under its own lock.
    platform::CriticalSection m_cameraTriggerLock;
    std::vector<TriggerRecord> m_cameraTriggers;
    platform::CriticalSection m_mouseTriggerLock;
    std::vector<TriggerRecord> m_mouseTriggers;

private:
    bool IsWindowRunning() const;

    mutable platform::CriticalSection m_textLock;
    std::wstring m_statusText;
    std::string m_statusTextA;
    std::wstring m_mouseTip;
    mutable platform::CriticalSection m_poiLock;
    std::vector<ScreenText> m_screenTexts;
};
