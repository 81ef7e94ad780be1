#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/FrameValues.h"
#include "core/Quat.h"
#include "core/VersionedMark.h"
#include "platform/gl/GLWindowPlatform.h"
#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"
#include "platform/window/WindowTypes.h"
#include "scene/RouteCameraWindow.h"
#include "scene/SceneFlightWindow.h"
#include "scene/SceneWindow.h"
#include "viewer/CScene.h"
#include "viewer/CameraCollision.h"
#include "viewer/GLWindowCaptureHost.h"
#include "viewer/NavigationState.h"
#include "labels/TextRender.h"
#include "viewer/ScreenText.h"
#include "viewer/ShadowVolumes.h"
#include "viewer/VisibilityVolumes.h"
#include "viewer/ViewLayout.h"
#include "viewer/WindowCapture.h"
#include "viewer/WindowUseCount.h"

// The render window of one viewer: the window's GL contexts, its render
// thread and the per-window viewer state. Created by TerrainViewer::entry on
// the host thread; everything GL happens on its render thread, except the
// captures, which use the capture context on the host thread under the GL
// lock.
namespace platform {
class BitmapFont;
}

class CGLWindow : public ISceneWindow, public ISceneFlightWindow, public IRouteCameraWindow {
public:
    explicit CGLWindow(HWND hWnd);
    virtual ~CGLWindow();
    CGLWindow(const CGLWindow &) = delete;
    CGLWindow &operator=(const CGLWindow &) = delete;

    // Host thread. Starts the render thread and returns once its set-up is
    // done; false when the thread cannot be created.
    bool CreateRenderThread();
    // Host thread. Stops this window's render thread (other windows keep
    // running), waits for it and clears the window's host-side state.
    void Destroy();
    // Host thread: returns once the render thread has reset the scene, or
    // false after the reset time-out (the request stays pending). On the
    // render thread itself (from the event callback) it only records the
    // request, which the loop serves right after the callback returns.
    bool RequestReset();
    static constexpr uint32_t kDefaultResetTimeoutMs = 30000;
    void SetResetTimeout(uint32_t milliseconds) { m_resetTimeoutMs = milliseconds; }
    // Any thread: characters above 255 get display lists at the next frame.
    void QueueGlyphs(const wchar_t *text);
    // Host thread: the input handler of the current viewer's messages; may
    // rewrite the message and its parameters.
    void HandleMessage(unsigned int &message, unsigned int &wParam, long &lParam);

    void SetLanguage(uint8_t language);
    // The scene's status text shown as the help tip (hint code 19); null
    // does nothing.
    void SetMessageText(const wchar_t *text);
    // The mouse tip, shown for 3000 ms; null does nothing.
    void SetMouseTipText(const wchar_t *text);
    // English windows: "Connecting server..." at (10, 10) before the first
    // frame.
    void ShowConnectingNotice();
    // Host switches read by the render thread once per pass.
    void EnableJoystick(bool enable) { m_bJoystickEnabled = enable; }
    bool IsJoystickEnabled() const { return m_bJoystickEnabled; }
    void EnableRender(bool enable) { m_bRenderEnabled = enable; }
    bool IsRenderEnabled() const { return m_bRenderEnabled; }
    uint8_t Language() const { return m_scene.m_language; }
    bool IsRunning() const { return m_bRunning.load(); }
    bool IsRenderThread() const;
    // Runs on the window without the registry lock (best paths) hold it in
    // use; Destroy and the destructor wait until none does.
    WindowUseCount &Uses() { return m_uses; }

    // Render thread, once: pixel format, the three contexts, fixed GL
    // state, the window font. False after logging the failing step.
    bool InitGL();
    void BuildFont();
    void LoadWindowFreetypeFont();
    void SetUpTextPipeline();
    void ReleaseTextPipeline();
    // THE FRAME STEP: draws one frame with the render context current and
    // the GL lock held, ending with the buffer swap and the frame's deferred
    // releases.
    void RenderFrame();
    // Frame step: display lists for the characters queued since last frame.
    void BuildPendingGlyphs();
    // Where the overlay labels are placed: a picture of width x height
    // pixels with its lower-left corner at (left, bottom) of the target.
    struct OverlayArea {
        int32_t left = 0, bottom = 0, width = 0, height = 0;
    };
    // Frame step: the text and label pass over the information tree, in
    // the client area (or, for captures, in the area given).
    void RunTextPass(const std::optional<OverlayArea> &area = std::nullopt);
    // Frames in which the window's overlay text pass ran (tests, diagnostics).
    uint64_t OverlayTextPassFrames() const { return m_overlayTextPass.GetFrameCount(); }

    // Captures on the host thread: the capture context without a surface.
    bool MakeCaptureContextCurrent();
    void ReleaseCaptureContext();
    platform::gl::GLWindowPlatform *Device() const { return m_device.get(); }

    // The window as the scene model sees it.
    ObjectRegistry &GetObjectRegistry() override;
    platform::CriticalSection &GetViewLayoutLock() override;
    void OnDrawableRemoved(IDrawable &drawable, Object &object) override;
    void AddOverlayDrawable(IOverlayDrawable &drawable) override;
    void RemoveOverlayDrawable(IOverlayDrawable &drawable) override;
    uint8_t GetInteractiveMode() const override { return m_interactionMode; }
    FrameContext &GetFrameContext() override { return m_frame; }
    CTerrainManager *GetTerrainManager() override { return m_scene.GetTerrainManager(); }
    Kelvoran *GetKelvoran() override;
    int32_t GetClientHeight() const override { return ClientHeight(); }
    double GetTerrainOpacity() const override { return m_scene.terrainOpacity; }
    bool AllowsCameraUnderground() const override;
    unsigned GetSkinningProgram() const override { return m_scene.m_skinningProgram.Get(); }
    bool IsGroundSettled() override;
    double GetGroundHeight(double longitude, double latitude,
                           GroundHeightAccuracyLevel level) override;

    // Captures (host thread; route recording on the render thread). Pixel
    // buffers are blue-green-red, rows bottom-up, owned by the window until
    // its next capture.
    uint8_t *CaptureScreen(int32_t &width, int32_t &height);
    uint8_t *CapturePanorama(const kmt::Vector3D &viewpoint, double heading, double horizontalAngle,
                             double verticalAngle, double zNear, double zFar, int32_t &width,
                             int32_t &height);
    uint8_t *CaptureProfile(const kmt::Vector3D &a, const kmt::Vector3D &b, double heightOffset,
                            double zNear, double zFar, int32_t &width, int32_t &height);
    void RenderTiled(uint8_t *buffer, int32_t width, int32_t height, const CameraPose &pose,
                     double zNear, double zFar);
    void BeginRecordCapture(int32_t &width, int32_t &height) override;
    uint8_t *CaptureRouteFrame(int32_t &width, int32_t &height) override;
    void EndRecordCapture() override;
    WindowCapture &Capture() { return m_capture; }

    // The window as a camera route flies it (CGLWindowRoutes.cpp).
    platform::CriticalSection &RouteLock() override { return m_navigationLock; }
    RouteCamera GetRouteCamera() const override;
    void SetRouteCamera(const RouteCamera &camera, bool eyeOnly) override;
    void SettleRouteCamera(bool rebuildFrame) override;
    void PlaceRouteCamera(const kmt::Vector3D &eye, const kmt::Vector3D &direction) override;
    CTerrainRoute *GetCurrentCameraRoute() const override;
    void SetCurrentCameraRoute(CTerrainRoute *route) override;
    void StopSceneRoute() override;
    CSceneRoute *GetCurrentSceneRoute() const override;
    void SetCurrentSceneRoute(CSceneRoute *route) override;
    void StopCameraRoute() override;
    void SetCameraMotion(int32_t motion) override;
    RouteCamera &PausedRouteCamera() override { return m_nav.pausedRouteCamera; }
    uint8_t GetRouteInteractiveMode() const override { return m_interactionMode; }
    void SetRouteInteractiveMode(uint8_t mode) override { SetInteractiveMode(mode); }
    void MarkRouteCameraChanged() override { m_bCameraChanged.Set(); }
    void PostRouteNotification(uint32_t wParam, long lParam) override;
    bool BeginRouteVideo(const std::wstring &fileName, int32_t framesPerSecond, int32_t width,
                         int32_t height, int32_t codecType) override;
    bool AddRouteVideoFrame(const uint8_t *pixels, int32_t length) override;
    void EndRouteVideo() override;
    bool IsRouteVideoOpen() const override;

    // Window services of the facades (host thread; the facades check that
    // the window is the current viewer).
    void ShowAddTagHelp();
    void HideAddTagHelp();
    void StartMousePick();
    void StopMousePick();
    // A text at a world point, shown while the eye is nearer than
    // maxDistance metres; null adds nothing.
    void AddText(const kmt::Vector3D &position, const wchar_t *text, float maxDistance);
    void RemoveAllText();
    // Points of interest (CGLWindowPois.cpp). In the Chinese languages the
    // name and info characters are queued for the bitmap font first.
    void AddPoi(uint32_t id, uint8_t type, float visibleDistance, const kmt::Vector3D &position,
                const wchar_t *name, const wchar_t *info);
    void AddPoiEx(uint32_t id, uint8_t type, float visibleDistance, const kmt::Vector3D &position,
                  const wchar_t *name, const wchar_t *info, float size, HBITMAP bitmap);
    void SetPoiName(uint32_t id, const wchar_t *name);
    void SetPoiInfo(uint32_t id, const wchar_t *info);
    void SetPoiVisibleDistance(uint32_t id, float distance);
    void RemovePoi(uint32_t id);
    void RemoveAllPoi();
    // The id of the POI under the window point by a pick of its own (under
    // the GL lock, through the view last drawn); 0 when none.
    uint32_t PickPoiId(int32_t x, int32_t y);
    bool PickPoiAt(int32_t x, int32_t y, CScene::PoiHit &hit);
    // Looks at the centre of the POIs from the distance showing them all;
    // nothing when that distance is not above 1.
    void FlyToBestPoiView();
    // A double click on a POI: type 255 from 500 km straight above, others
    // from 100 m up and 100 m south.
    void FlyToPoi(const CScene::PoiHit &poi);
    // Under the GL lock, so a layout change never lands inside a frame.
    void SetViewportMode(uint8_t mode);
    void SetSubViewPosition(float x, float y, float width, float height);
    void SetOrtho(double left, double right, double bottom, double top);
    void SetPenSize(float size);
    void SetPenColor(uint32_t colour);
    void AddCameraTrigger(uint32_t id, double x, double y, double z, uint32_t value, bool flag);
    void AddMouseTrigger(uint32_t id, double x, double y, double z, uint32_t value, bool flag);
    void RemoveCameraTrigger(uint32_t id);
    void AddOccluder(const std::string &id);
    void ClearOccluders();

    // Visual analyses and measurements (host thread). Modes: 1 viewshed,
    // 2 sun shadow, 3 distance along points, 4 horizontal distance, 5 height
    // and slope between two points. Modes 3 to 5 start with no points and
    // switch to interaction mode 12; 0 and modes above 5 are ignored.
    void StartAnalysis(uint8_t mode);
    // Back to interaction mode 0 after a measurement; no analysis is drawn.
    void StopAnalysis();
    uint8_t GetAnalysisMode() const { return m_analysisMode; }
    // Viewer and target of the viewshed (world).
    void SetAnalysisViewer(const kmt::Vector3D &world);
    void SetAnalysisTarget(const kmt::Vector3D &world);
    // Full openings of the viewshed pyramid in degrees; half of each is
    // kept, between 5 and 89.5 degrees.
    void SetViewshedAngleHor(double degrees);
    void SetViewshedAngleVer(double degrees);
    void GetViewshedHalfAngles(double &horizontal, double &vertical) const;
    // Bytes red, green, blue, alpha in memory order.
    void SetShadowColour(uint32_t rgbaBytes) { m_sunShadowVolumes.SetColour(rgbaBytes); }
    uint32_t GetShadowColour() const { return m_sunShadowVolumes.Colour(); }

    // Camera operations (CGLWindowCamera.cpp). Navigation calls them on the
    // render thread; the facades' look-at and flight starts on the host
    // thread, under the navigation lock.
    // Frame from eye, tilt and heading; sets m_bCameraChanged.
    void ResetCameraFrame();
    // Tilt and heading from the frame.
    void UpdateCameraAngles();
    // Keeps the eye between the ground (or the underground floor) and
    // 3e7 m, refreshes both heights and limits the tilt by the altitude.
    void ClampCameraAltitude();
    // The terrain is connected and its relief shown: the ground is the
    // terrain's, not the sphere's.
    bool IsTerrainGroundShown() const;
    // Render thread, before the clamp: the height above the ground of a
    // camera at rest follows the ground under it as tiles arrive, and the
    // camera is flagged as changed when that ground has risen above its
    // minimum height.
    void FollowGroundUnderRestingCamera();
    // Modes 0, 1, 2, 10 to 14; others are refused. Raises event 0 with the
    // old and the new mode for every change and for every request of 13.
    void SetInteractiveMode(uint8_t mode);
    void ResetInteraction();
    void ChooseCursor();
    // The host's own idle cursor (null for the default); chosen at once.
    void SetUserCursor(HCURSOR cursor);
    void ReleaseMouseCapture();
    // Flight starts (interaction mode 0 only; otherwise nothing happens).
    void FlyTo(const kmt::Vector3D &targetEye, const kmt::Vector3D &direction, bool arc);
    void FlyToPoint(const kmt::Vector3D &targetEye, const kmt::Vector3D &direction);
    // A scene layer's flight to a spot of its scene.
    void FlyToSpot(const kmt::Vector3D &eye, const kmt::Vector3D &direction) override;
    void FlyToPose(const kmt::Vector3D &targetEye, double tilt, double heading);
    void FlyToLookAt(const kmt::Vector3D &point, double distance, double tilt, double heading);
    void SetLookAtWorld(double x, double y, double z, double distance, double tilt, double heading);
    void SetLookAtSphere(double longitude, double latitude, double altitude, double distance,
                         double tilt, double heading);
    // Ends a mouse drag and the automatic motion (the interaction mode stays).
    void EndDragAndMotion();
    // Puts the camera at the eye with the tilt and heading at once, kept
    // above the ground; no flight.
    void PlaceCamera(const kmt::Vector3D &eye, double tilt, double heading);
    void StartRouteCamera(const kmt::Vector3D &point, const kmt::Vector3D &direction);
    // Flies to look at the object the id names, placed by the action code
    // (14: at once, without a flight); moving objects and characters are
    // followed once the flight reaches them. Playing routes stop. False when
    // the id names nothing or nothing with a place to look at.
    bool FlyToObject(const std::string &id, uint8_t code);
    void StartOrbit(const kmt::Vector3D &point);
    void PlaceWalkCamera();
    void MoveCamera(const kmt::Vector3D &oldEye, kmt::Vector3D newEye, bool followGround);
    bool IsInsideClient(int32_t x, int32_t y) const;
    // The layout's first view: the view of the window's camera.
    RenderView &MainView();
    bool PickScreenPoint(int32_t x, int32_t y, kmt::Vector3D &world);
    // Unit direction from the eye through the client pixel (x, y).
    bool EyeRayThroughPixel(int32_t x, int32_t y, kmt::Vector3D &direction);
    bool PickTerrainPoint(int32_t x, int32_t y, kmt::Vector3D &world);
    bool ScreenToTerrain(int32_t x, int32_t y, kmt::Vector3D &world);
    bool WorldToScreen(const kmt::Vector3D &world, int32_t &x, int32_t &y);

    // Per-frame camera update from the recorded input, the keys, the
    // devices and the automatic motions (render thread, under the GL lock;
    // CGLWindowNavigation.cpp).
    void UpdateNavigation();
    // Advances the current automatic motion by one frame
    // (CGLWindowMotions.cpp).
    void StepCameraMotion();
    // Over the finished frame: the current measurement or analysis
    // (MeasureOverlay.cpp).
    void DrawMeasureOverlay();
    // Render thread start: the six-axis controller, else the joystick.
    void DetectInputDevices();

    // The window's parts, for the code that runs on its render thread (and
    // captures under the GL lock): the scene manager, the views and the
    // navigation state (under NavigationLock()).
    CScene &Scene() { return m_scene; }
    const CScene &Scene() const { return m_scene; }
    ViewLayout &Views() { return *m_views; }
    NavigationState &Navigation() { return m_nav; }
    platform::CriticalSection &NavigationLock() { return m_navigationLock; }
    // Held by every frame and every capture.
    platform::CriticalSection &GLLock() { return m_glLock; }
    HWND Handle() const { return m_hWnd; }
    // Client size the frames draw at, and its change (under the GL lock):
    // the views and the scene's copies follow. The render thread sets it
    // every frame while the host and its input read it, so width and height
    // travel together in one atomic word: a reader never pairs one frame's
    // width with another frame's height.
    struct ClientExtent {
        int32_t width = 0;
        int32_t height = 0;
    };
    ClientExtent ClientSize() const;
    int32_t ClientWidth() const { return ClientSize().width; }
    int32_t ClientHeight() const { return ClientSize().height; }
    void SetClientSize(int32_t width, int32_t height);

    // Switches the host sets and the render thread reads once per frame.
    void SetSceneSuspended(bool suspended) { m_sceneSuspended = suspended; }
    bool IsSceneSuspended() const { return m_sceneSuspended; }
    void MarkCameraChanged() { m_bCameraChanged.Set(); }
    void SetWalkCameraDirty(bool dirty) { m_walkCameraDirty = dirty; }
    bool IsWalkCameraDirty() const { return m_walkCameraDirty; }
    void SetEntered(bool entered) { m_bEntered = entered; }
    bool IsResetRequested() const { return m_resetRequests.load() != m_resetsServed.load(); }
    bool HasFocus() const { return m_bHasFocus; }
    // Input devices found at the render thread's start.
    bool IsJoystickFound() const { return m_bJoystickFound; }
    bool Is3DMouseFound() const { return m_b3DMouseFound; }
    // Flights of this window (under the navigation lock): 1 linear, else
    // arcs; duration in ms; apexes lower than the rise distance (m) are not
    // flown over.
    void SetFlyMode(uint8_t mode);
    void SetFlyTime(uint32_t milliseconds);
    void SetFlyUpDistance(double metres);
    uint8_t FlyMode() const;
    uint32_t FlyTime() const;

    // Measurement state the input handler keeps (1 while a measurement is
    // being made, 2 when it is finished) and its points, copied under the lock.
    uint8_t GetMeasureState() const { return m_measureState; }
    std::vector<kmt::Vector3D> GetMeasurePoints() const;
    void SetMeasurePoints(std::vector<kmt::Vector3D> points, uint8_t state);
    kmt::Vector3D GetMeasureStart() const;
    kmt::Vector3D GetMeasureEnd() const;
    bool IsAnalysisDirty() const { return m_analysisDirty; }
    std::set<std::string> GetOccluders() const;
    // Edge-scrolling cursor chosen by the last navigation step (0 for none).
    int32_t EdgeCursor() const { return m_edgeCursor; }
    // The cursor of the pick modes and the idle one.
    HCURSOR PickCursor() const { return m_hCursorPick; }
    HCURSOR IdleCursor() const { return m_hCursorIdle; }
    // Characters that have display lists, and those still waiting for them.
    bool HasGlyphList(uint16_t character) const;
    bool HasPendingGlyphs() const;
    // GL start-up results (render thread).
    int32_t PixelFormat() const { return m_pixelFormat; }
    bool HasSpareContext() const { return m_hSpareRC != nullptr; }

    // The cursor resources InitGL loads, in field order.
    static constexpr int kCursorResources[8] = {143, 135, 142, 142, 142, 142, 146, 147};
    // World position of the start camera (about 16,500 km above 41.1 N, 110.6 E).
    static constexpr double kStartEye[3] = {-6071167.576882171, 16119241.043700313,
                                            15044076.386775771};

private:
    // The capture side of this window (captures on the host thread under
    // the GL lock) works on its contexts, size and views.
    friend class GLWindowCaptureHost;

    // Stores the client size the frames draw at (see ClientSize()).
    void StoreClientSize(int32_t width, int32_t height);

    // Input and automatic-motion state of this window, under the lock.
    NavigationState m_nav;
    mutable platform::CriticalSection m_navigationLock;
    CameraCollision m_cameraCollision;
    // Eye offset from the orbit centre and the axes when the orbit
    // animation started.
    kmt::Vector3D m_orbitOffset, m_orbitForward, m_orbitRight, m_orbitUp;
    // Measurement points of modes 3 and 4 (world), under m_measureLock;
    // start and end: the viewer and target of modes 1 and 2, the two points
    // of mode 5, the point under the mouse of modes 3 and 4.
    std::vector<kmt::Vector3D> m_measurePoints;
    mutable platform::CriticalSection m_measureLock;
    kmt::Vector3D m_measureStart, m_measureEnd;
    // Half openings of the viewshed pyramid, degrees.
    double m_viewshedHalfAngleVer = 15.0;
    double m_viewshedHalfAngleHor = 20.0;
    VisibilityVolumes m_viewshedVolumes;
    ShadowVolumes m_sunShadowVolumes;

    // Fields read and written by the facades and the render loop, behind the
    // members above. Those the host thread writes while the render thread
    // reads them (the mode bytes, switches, suspension, focus) are atomics;
    // the flight settings and the navigation state change under the
    // navigation lock, the measurement under its lock, the layout and the
    // scene only under the GL lock; the client size is an atomic word that
    // changes under the GL lock.
    // The window's views; initialised for the scene with a size of 0 by 0.
    std::unique_ptr<ViewLayout> m_views = std::make_unique<ViewLayout>();
    HWND m_hWnd;
    HWND m_hActiveWnd;
    std::atomic<uint8_t> m_interactionMode{0};
    std::atomic<bool> m_walkCameraDirty{true};
    std::atomic<bool> m_sceneSuspended{false};
    bool m_bNpotTextures = false;
    bool m_bJoystickFound = false;
    bool m_b3DMouseFound = false;
    std::atomic<bool> m_bJoystickEnabled{false};
    platform::gl::GLContextHandle m_hRC = nullptr;
    platform::gl::GLContextHandle m_hCaptureRC = nullptr;
    platform::gl::GLContextHandle m_hSpareRC = nullptr;
    int32_t m_pixelFormat = 0;
    // Width in the high half, height in the low half.
    std::atomic<uint64_t> m_clientSize{0};
    CScene m_scene;
    // Set by every camera change (host or navigation); each frame clears
    // only the changes it took with its camera.
    VersionedMark m_bCameraChanged{true};
    std::atomic<bool> m_bEntered{false};
    WindowUseCount m_uses;
    std::atomic<int32_t> m_startState{0};
    std::set<uint16_t> m_glyphLists;
    std::set<uint16_t> m_pendingGlyphs;
    mutable platform::CriticalSection m_glyphLock;
    double m_charWidth = 12.0;
    uint8_t m_flyMode = 0;
    uint32_t m_flyTime = 6000;
    double m_flyUpDistance = 2000.0;
    std::atomic<uint8_t> m_measureState{0};
    std::atomic<uint8_t> m_analysisMode{0};
    std::atomic<bool> m_analysisDirty{false};
    // Resets asked for by the host and resets served by the render thread.
    std::atomic<uint64_t> m_resetRequests{0};
    std::atomic<uint64_t> m_resetsServed{0};
    platform::Event m_hExitEvent{false, false};
    platform::Event m_hResetDoneEvent{false, false};
    std::atomic<uint32_t> m_resetTimeoutMs{kDefaultResetTimeoutMs};
    std::atomic<bool> m_bHasFocus{true};
    platform::CriticalSection m_glLock;
    std::atomic<bool> m_bRenderEnabled{true};
    HCURSOR m_hCursorHud = nullptr;
    HCURSOR m_hCursorLeftDrag = nullptr;
    HCURSOR m_hCursorRightDrag = nullptr;
    HCURSOR m_hCursorMoving = nullptr;
    HCURSOR m_hCursorIdle = nullptr;
    HCURSOR m_hCursorMiddleDrag = nullptr;
    HCURSOR m_hCursorPick = nullptr;
    HCURSOR m_hCursorMeasure = nullptr;
    HCURSOR m_hUserCursor = nullptr;
    // Written by the navigation step, read by the cursor choice on either thread.
    std::atomic<int32_t> m_edgeCursor{0};
    // Object ids of the visibility analysis' occluders.
    std::set<std::string> m_occluders;
    mutable platform::CriticalSection m_analysisLock;

    void RenderThreadProc();
    void RunRenderLoop();
    void FinishSetup();
    void ShowProgress();
    void ServeResetRequest();
    void ShutdownRenderThread();
    bool ChoosePixelFormat();
    // Flight start steps: the start and target record (with an arc apex when
    // asked), then the launch.
    void BeginFlight(const kmt::Vector3D &targetEye, bool arc);
    void LaunchFlight(bool chooseCursor);
    // A key, drive or controller move ends the automatic motion.
    void EndMotionByUserMove();
    // Message handling steps (CGLWindowInput.cpp).
    void OnLeftPress(int32_t x, int32_t y, unsigned int message, unsigned int wParam, long lParam);
    // A mouse message for the tasks of mode 14 with the view under (x, y),
    // read under the view-layout lock.
    void DispatchToTasks(int32_t x, int32_t y, unsigned int message, unsigned int wParam,
                         long lParam);
    void OnLeftRelease(int32_t x, int32_t y, unsigned int message, unsigned int wParam,
                       long lParam);
    void OnLeftDoubleClick(int32_t x, int32_t y);
    void OnRightPress(int32_t x, int32_t y);
    void OnRightRelease(int32_t x, int32_t y);
    void OnRawInput(long lParam);
    // Which faces an input pick hits. The double clicks pick from below the
    // ground: with the camera underground (where allowed) they see surfaces
    // from behind, to fly or orbit back up to them. Measurement picks hit
    // only the faces turned towards the camera, wherever it is.
    enum class PickSide { Front, FromBelowGround };
    // Picks the world point under (x, y) for measurement and double clicks.
    bool PickForInput(int32_t x, int32_t y, long mask, kmt::Vector3D &world, PickSide side);
    // Pick masks of the input: measurements and double clicks see every
    // kind, the terrain and the sphere below it; the orbit of a right double
    // click turns about objects or the terrain only.
    static constexpr long kMeasurePickMask = 1023;
    static constexpr long kOrbitPickMask = 255;
    void AddMeasurePoint(const kmt::Vector3D &point);
    // Navigation steps (CGLWindowNavigation.cpp).
    // The attached route while its play status is playing, else null.
    CTerrainRoute *PlayingTerrainRoute() const;
    CSceneRoute *PlayingSceneRoute() const;
    // Under the navigation lock: a scene route its layer ended, or a camera
    // route the tree ended, leaves the window (and its motion), which
    // deletes it.
    void LetGoOfDiscardedRoute();
    // Drags hand the camera to a playing route or take it from it.
    void AttachPlayingRoute();
    bool UpdateSubView();
    void UpdateMapMode();
    bool UpdateFollowMode();
    void UpdateEdgeScrolling();
    bool UpdateRightDrag();
    void UpdateLeftDrag(bool mapMode);
    void UpdateMiddleDrag(bool mapMode);
    void UpdateHudDrag();
    void UpdateWheel(bool mapMode);
    void UpdateDriveForward();
    void UpdateKeysAndJoystick();
    void UpdateSixAxisController();
    bool KeyDown(int virtualKey) const;
    void PanStep(kmt::Vector3D &eye, double dx, double dy, double speed) const;
    void ZoomAltitude(double amount, bool lowering, bool middleDragRule);
    // Overlay steps (MeasureOverlay.cpp).
    // Under m_analysisLock: the triangles (world after the transform, three
    // floats a vertex) of every occluder that has a mesh, and whether both
    // of their faces count.
    using OccluderMesh = std::function<void(const float *vertices, uint32_t count,
                                            const kmt::Matrix4D &transform, bool doubleSided)>;
    void ForEachOccluderMesh(const OccluderMesh &mesh);
    // The viewshed's viewer, target and half openings, copied for one frame.
    struct ViewshedSetup {
        kmt::Vector3D viewer, target;
        double halfAngleHor = 0.0, halfAngleVer = 0.0;
    };
    void DrawViewshed(const ViewshedSetup &setup, const kmt::Vector3D &origin, bool twoSided);
    void DrawMeasurement(uint8_t mode, const kmt::Vector3D &origin);
    void DrawSegmentLabel(const kmt::Vector3D &world, double length);
    // Automatic motions (CGLWindowMotions.cpp).
    void StepFlight();
    // The flight's target follows the object the flight is taking the
    // camera to; switches to following once it is reached.
    void RetargetFlightOnFollowedObject(CLocation &object);
    void StepOrbit();
    void StepPanInertia();
    void StepReturnToNorth();
    void RotateAxesAboutOrbit(const Quat &q, const kmt::Vector3D &forward,
                              const kmt::Vector3D &right, const kmt::Vector3D &up);
    void WritePerformanceLog(uint32_t startTime, uint32_t endTime, int32_t frameCount);

    // Display lists of the window font: one per 16-bit character code from
    // m_fontListBase on (render thread and captures, under the GL lock).
    static constexpr uint32_t kFontListCount = 0x10000;
    uint32_t m_fontListBase = 0;
    // The font installed for the render thread's drawing, and for a
    // capture's while it holds the capture context.
    std::optional<FontListScope> m_renderThreadFont;
    std::optional<FontListScope> m_captureFont;
    // Installed on the render thread for its whole life.
    FrameContext m_frame;
    std::unique_ptr<platform::gl::GLWindowPlatform> m_device;
    GLWindowCaptureHost m_captureHost{*this};
    WindowCapture m_capture{m_captureHost};
    std::unique_ptr<platform::BitmapFont> m_font;
    // The pass of the window's overlay labels, after all views.
    TextRender m_overlayTextPass;
    // Whether this window counts among the users of the shared glyph atlas
    // (from its font set-up to the end of its render thread).
    bool m_usesGlyphAtlas = false;
    std::atomic<bool> m_bRunning{false};
    std::thread m_renderThread;
    std::atomic<std::thread::id> m_renderThreadId{};
    int32_t m_lastProgressShown = 0;
};

// Multisample format probe: tries samples, halving while above 1; true and
// the format when one was found.
bool InitMultisample(platform::gl::GLWindowPlatform &device, int *format, int *samples);
// True when name is one of the space-separated words of extensions.
bool HasWglExtension(const std::string &extensions, const char *name);
