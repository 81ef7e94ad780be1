#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "models/CSkinModel.h"
#include "core/RefPtr.h"
#include "core/SharedValue.h"
#include "core/RelaxedValue.h"
#include "labels/ScreenSizedText.h"
#include "labels/PoiRecord.h"
#include "platform/gdi/GdiBitmap.h"
#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"
#include "scene/ObjectRegistry.h"
#include "viewer/Hud.h"
#include "viewer/PoiIconBatch.h"
#include "viewer/ScenePassPlan.h"
#include "viewer/ViewScene.h"

class CGLWindow;
class CaptureTiling;
class SceneLoaders;
class CLocation;
class CTerrainManager;
class FILEHANDLE;
struct TERRAININFO;
class Atmosphere;
class DefaultEffectTable;
class DynamicWater;
class GLStar;
class SphereMesh;
class Weather;
class RenderView;
class IDrawable;

// A request for the inset view's camera: two window points, a value and a
// kind (0 rotate, 2 zoom, 3 refused zoom).
struct CameraTrackTarget {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float value = 0.0f;
    int32_t kind = 0;

    CameraTrackTarget() = default;
    CameraTrackTarget(int32_t kind_, int32_t x0_, int32_t y0_, int32_t x1_, int32_t y1_,
                      float value_)
        : x0(x0_), y0(y0_), x1(x1_), y1(y1_), value(value_), kind(kind_) {}
};

// A camera or mouse trigger registered by the host; the scene evaluates the
// lists.
struct TriggerRecord {
    uint32_t id = 0;
    double x = 0.0, y = 0.0, z = 0.0; // world
    uint32_t value = 0;
    bool flag = false;
    bool fired = false;
};

// An object whose camera pose the window takes over frame by frame (a
// scripted or recorded camera). False when it has no pose to give now.
class ICameraSource {
public:
    virtual ~ICameraSource() = default;
    virtual bool GetCameraPose(CameraPose &pose) const = 0;
};

class TextRender;

// A short text the host pinned to a world point: shown at a constant size
// while the eye is nearer than its maximum distance. A text object takes
// part in one text pass at a time, and every view of a layout lays out its
// texts in a pass of its own: the record keeps one text object per pass,
// made the first frame the text is in range of that pass's view.
struct ScreenTextRecord {
    struct PassText {
        const TextRender *pass = nullptr; // only compared, never followed
        RefPtr<ScreenSizedText> text;
    };
    kmt::Vector3D position;
    std::wstring text;
    float maxDistance = 0.0f;
    std::vector<PassText> textObjects;
    // Longest text in UTF-16 code units.
    static constexpr size_t kMaxLength = 62;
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
    // Host thread: empties the POI list. No GL context is current there, so
    // the records' textures wait for the render thread (end of the next
    // frame, or the teardown).
    void RemoveAllPoi();
    // Render thread: deletes the textures RemoveAllPoi left behind.
    void DeleteReleasedPoiTextures();

    // Terrain connection (host thread, current viewer): LoadTerrain keeps
    // the path and password and connects. ConnectTerrain answers
    // 0x800403ED while a terrain is connected (until a reset), 0x800403EE
    // for an empty path, the data engine's failure code, or 0x80004005
    // when the engine gave no record at all.
    long LoadTerrain(const std::wstring &path, const std::wstring &password);
    long ConnectTerrain();
    int32_t ConnectedTerrainId() const { return m_terrainId; }
    std::wstring TerrainPath() const;
    std::wstring TerrainPassword() const;
    // Empties the stored path and password and the connected id.
    void ForgetTerrainConnection();
    // Render thread (LoadResources): makes an initialised terrain manager the
    // scene's and connects a terrain the host opened before it existed.
    void AdoptTerrainManager(std::unique_ptr<CTerrainManager> manager);

    // Sub view (layout mode 5): the drawables it shows, under the scene
    // lock. Adding one asks for a new framing; false when it was listed.
    bool AddToSubView(IDrawable *drawable);
    void ClearSubView();
    void RemoveFromSubView(IDrawable *drawable);
    std::vector<IDrawable *> SubViewObjects() const;
    // The sphere the sub-view camera frames and orbits (world metres).
    kmt::Vector3D subViewCentre;
    // Below 0.98 the window's terrain draws translucently (0.1 to 1; the
    // host sets it while the render thread reads it).
    SharedValue<double> terrainOpacity{1.0};
    double subViewRadius = 0.0;
    // Set by AddToSubView (host), served by UpdateSubViewCamera.
    std::atomic<bool> subViewFitRequest{false};

    // GL set-up (CSceneGLSetup.cpp), render thread with the render context
    // current: the process-wide capability probe of the first window, then
    // this window's water, sky, stars, atmosphere and effects. False when
    // the OpenGL level is too low.
    bool InitGLCapabilities();
    // The probe on given GL_VERSION, GL_EXTENSIONS and GL_RENDERER strings
    // (fills GetGLCapabilities(); needs a current context past the version
    // test).
    static bool ProbeGLCapabilities(const char *version, const char *extensions,
                                    const char *renderer);
    bool CreateDefaultEffects();
    // Render thread: releases what InitGLCapabilities made.
    void ReleaseEnvironment();
    bool waterSupported = false;
    std::unique_ptr<DynamicWater> m_water;
    std::unique_ptr<Atmosphere> m_atmosphere;
    std::unique_ptr<GLStar> m_stars;
    // The window's skinning program for its characters (0 when the driver
    // has none: they draw in software).
    SkinningVertexProgram m_skinningProgram;
    std::unique_ptr<SphereMesh> m_skySphere;
    std::unique_ptr<DefaultEffectTable> m_effects;
    std::unique_ptr<Weather> m_weather;
    bool m_occlusionQueries = false;
    // The water of each view of the window's layout (the reflection each
    // view sees), made with the scene's water when water is supported.
    static constexpr int kViewWaterCount = 4;
    std::array<std::unique_ptr<DynamicWater>, kViewWaterCount> m_viewWater;
    void InitViewWater();
    // The water of a view: its own for the layout's views, else the scene's.
    DynamicWater *ViewWater(const RenderView &view) const;

    // Start-up resources of the "ui", "poi" and "action" packages.
    static constexpr int kTagSlots = 256;
    static constexpr int kPoiTextureCount = 6;
    static constexpr int kWeatherTextureCount = 6;
    // The world image, read from the engine library's folder.
    static constexpr const wchar_t *kWorldImageFile = L"Navigation.jpg";
    std::array<std::vector<uint8_t>, kTagSlots> tagImages;
    uint32_t poiTextures[kPoiTextureCount] = {};
    // Entries 13 to 18 of the "ui" package in order; the weather's own
    // slots take entries 16 to 18 first (WeatherSlotOfTexture).
    uint32_t weatherTextures[kWeatherTextureCount] = {};
    static int WeatherSlotOfTexture(int index) { return (index + 3) % kWeatherTextureCount; }
    uint32_t m_worldTexture = 0;
    uint32_t m_undergroundTexture = 0;
    // (The "action" package goes to CharacterActions, for the characters.)
    // The terrain manager's LOD engine is ready to draw.
    bool m_terrainReady = false;
    bool m_terrainViewMoved = false;
    // The eye of the last drawn frame.
    kmt::Vector3D m_lastEye;
    // Sees the passes each view's frame is about to draw (tests, tools).
    std::function<void(const std::vector<ScenePass> &)> m_passRecorder;
    SceneFrameConditions FrameConditions(const RenderView &view) const;

    void SetStatusText(const wchar_t *text);
    void SetStatusTextA(const char *text);
    void SetMouseTip(const wchar_t *text);
    std::wstring StatusText() const;
    std::string StatusTextA() const;

    // Screen texts at world positions, under the POI lock: the host adds
    // and empties, the render thread shows them. A null text or one longer
    // than ScreenTextRecord::kMaxLength adds nothing.
    void AddText(const kmt::Vector3D &position, const wchar_t *text, const float &maxDistance);
    void RemoveAllText();
    std::vector<ScreenTextRecord> ScreenTexts() const;

    // Points of interest (CScenePois.cpp). The host adds, changes and
    // removes them at any time; the render thread picks and draws them once
    // per view and frame. Every operation holds the POI lock for its run.
    // Adding an id that exists moves that POI (type and position only).
    void AddPoi(const uint32_t &id, const uint8_t &type, const float &visibleDistance,
                const kmt::Vector3D &position, const wchar_t *name, const wchar_t *info);
    // A new POI takes the size and the bitmap; for an existing id the bitmap
    // stays the caller's.
    void AddPoiEx(const uint32_t &id, const uint8_t &type, const float &visibleDistance,
                  const kmt::Vector3D &position, const wchar_t *name, const wchar_t *info,
                  const float &size, HBITMAP bitmap);
    void SetPoiSize(const uint32_t &id, const float &size);
    void SetPoiVisibleDistance(const uint32_t &id, const float &distance);
    // A null text keeps the old one.
    void SetPoiName(const uint32_t &id, const wchar_t *name);
    void SetPoiInfo(const uint32_t &id, const wchar_t *info);
    // The GL texture of the removed POI waits for the render thread.
    void RemovePoi(const uint32_t &id);
    // The camera distance showing every POI and their centre as (altitude,
    // latitude, longitude in radians): 0 without POIs (centre untouched),
    // 3000 for one, 1 for several without a current view.
    float ComputePoiView(kmt::Vector3D &centre);
    // The POI found under a window point (y down) through the current view.
    struct PoiHit {
        uint32_t id = 0;
        uint8_t type = 0;
        kmt::Vector3D position;
    };
    // Also refreshes each POI's distance and draw position and sorts the
    // list farthest first (equal distances: greater type first). Without a
    // current view: false, the last pick kept.
    bool PickPoi(int32_t x, int32_t y, PoiHit *hit = nullptr);
    // The last pick: false when it found nothing.
    bool LastPickedPoi(PoiHit &hit) const;
    // The POIs of the current view: icons, name tags and the info box.
    void DrawPois();
    // DrawPois's work before its GL calls: the hover pick and the layout of
    // the icons and name tags into their draws (tag textures missing now
    // are left out rather than made).
    void LayOutPois();
    std::vector<PoiRecord> Pois() const;
    // Icon draw calls of the last DrawPois (each one bind and one draw).
    size_t PoiIconDrawCount() const;
    // Name tag quad draw calls of the last DrawPois (each one bind and one
    // draw), and the name tags drawn.
    size_t PoiTagDrawCount() const;
    size_t PoiTagCount() const;
    size_t PoiCount() const;
    // The POI shown in its info box; negative: none (the host writes it).
    std::atomic<int32_t> currentPoiId{-1};
    // The mouse in window pixels, which the frame hands to the POI hover.
    std::atomic<int32_t> poiMouseX{-1};
    std::atomic<int32_t> poiMouseY{-1};
    // Character advance of the window's bitmap font in pixels.
    float PoiTextAdvance() const { return m_language <= 1 ? 12.0f : 6.2f; }
    // Tag textures by type, made from `tagImages` when a type is first drawn.
    std::array<uint32_t, kTagSlots> tagTextures{};

    // What the view layout and the captures ask of the scene. The scene's
    // own drawing (terrain, sky, render queues, sub-view objects), its
    // request queues and pre-passes join as their subsystems arrive.
    // Open and close the request queues' pass around culling.
    void BeginRequestFrame() override;
    void EndRequestFrame() override;
    void RenderViewFrame(bool *cameraChanged) override;
    // The window's camera moved since its last frame: the terrain drawn next
    // counts as changed, so it settles anew. Render thread. (Captures and
    // stereo eyes pass RenderViewFrame a changed camera to force culling;
    // that is not a move.)
    void NoteCameraMoved() { m_terrainViewMoved = true; }
    // The per-view water steps run while water is visible.
    bool IsReflectionOn() const override { return m_waterVisible; }
    // The current view's water: its waves and bump map, and its reflection
    // when one is needed.
    void ViewPrepass() override;
    // Before a capture frame: the scene's water and the current view's
    // reflection.
    void WaterPrepass() override { PrepareWater(); }
    void PrepareWater();
    // After each frame: water visible and reflection needed for the next
    // frame, from this frame's occlusion results.
    void UpdateWaterState();
    // Renders the scene mirrored at the water level into the back buffer's
    // corner and copies it into the current view's reflection texture.
    void DrawReflection(RenderView &view);
    bool WaterVisible() const { return m_waterVisible; }
    bool ReflectionNeeded() const { return m_reflectionOn; }
    // The view's render lists: 0 the opaque list, 1 the transparent one.
    // Draw mode 0 normal, 1 reflection (the model render style may replace
    // it).
    void DrawRenderLists(RenderView &view, int list, uint8_t drawMode);
    // The view's water surfaces with the water program.
    void DrawWaterSurfaces(RenderView &view);
    // The focus frames of the focused objects the view shows (pass 5).
    void DrawFocusedObjects(RenderView &view);
    // The entities of the focused scene-entity proxies, drawn whole.
    void DrawFocusedProxies(RenderView &view);
    // The screen texts at their world positions.
    void DrawTexts(RenderView &view);
    // The view's text pass: begun before the opaque queue (the owners of
    // texts show them while they draw), drawn at the end of the frame.
    void BeginTextPass(RenderView &view);
    // The view's camera and frustum for a text pass; the text origin moves
    // to the eye once the eye is far from the previous one.
    static TextViewRecord MakeTextViewRecord(const RenderView &view,
                                             const kmt::Vector3D &previousOrigin);
    void DrawTextPass(RenderView &view);
    // The background of an eye under the ground: the ground colour over the
    // screen and a grid texture 1000 m under the sphere (the texture is
    // made on first use and kept until Destroy).
    void DrawUnderground(RenderView &view);
    // The precipitation of the weather type around the eye, over whatever
    // the frame drew (no depth test).
    void DrawWeather(RenderView &view, const SceneFrameConditions &c);
    // Occlusion queries of the view's occluders (water first) within a
    // time budget in milliseconds.
    void IssueOcclusionQueries(const std::vector<IDrawable *> &occluders, double budgetMs,
                               double msPerTick);
    // Render thread (navigation and the views' camera step): frames the
    // sub-view objects on a fit request, else serves a pending drag of the
    // sub view (subViewRequest: kind 0 orbits about the target, kind 2 moves
    // towards or away from it; a served or refused request becomes kind 3).
    void UpdateSubViewCamera(const CameraPose &frame) override;
    // The same with the scene camera read under the window's navigation lock
    // (navigation, which holds it already, and the host); never called under
    // the view-layout lock.
    void UpdateSubViewCamera();
    CameraPose GetSubViewPose() const override { return subViewCamera; }
    // Layout mode 5, after the main view: the sub view's own objects.
    void DrawSubView() override;
    void EndFramePass(uint8_t softwareAntialiasMode) override;
    void SetViewSize(int32_t width, int32_t height) override;
    CameraPose GetCameraPose() const override;
    void SetCameraAxes(const kmt::Vector3D &forward, const kmt::Vector3D &up,
                       const kmt::Vector3D &right) override;
    void SetSunDirection(const kmt::Vector3D &direction) override;

    // Head-up display (CSceneHud.cpp), drawn after the views. The window
    // hands over its mouse state and the main view's projection.
    struct HudInput {
        int32_t mouseX = 0, mouseY = 0; // client pixels, y from the top
        bool hudDrag = false;           // a button went down on the HUD
        int32_t hint = 0;               // the window's hint code
        uint8_t interactionMode = 0;
        bool poiPicked = false;
        double fovY = 45.0; // degrees
        double aspect = 1.0;
        // The camera of the frame, copied with the rest under the
        // navigation lock: the host moves the camera under that lock while
        // the HUD is drawn.
        kmt::Vector3D eye;
        double heading = 0.0;
        double heightAboveGround = 0.0;
    };
    void DrawHud(const HudInput &input);
    void DrawInfo(const HudInput &input);
    // The HUD of the last frame again, at a capture's size.
    void DrawScreenOverlays(int32_t width, int32_t height) override;
    HudInput m_lastHudInput;
    // The compass square under a window point while the compass is shown.
    bool HitHudArea(int32_t x, int32_t y) const;
    // Shows the tooltip of the HUD element under the point as the message.
    void UpdateHudTooltip(int32_t x, int32_t y);
    // The message box text; longer than 64 characters it is cut.
    void SetMessageText(const wchar_t *text);
    const HudMessage &Message() const { return m_message; }
    HudMessage &Message() { return m_message; }

    // HUD images from the "ui" package (entries 1 to 5 and 12); 0 where the
    // package had none.
    enum HudTexture : int32_t {
        kCompassBase,
        kCompassRose,
        kPanKnob,
        kSmallCompass,
        kLogo,
        kSliderKnob,
        kHudTextureCount
    };
    uint32_t hudTextures[kHudTextureCount] = {};
    // timeGetTime of the last mouse activity on the HUD; 0 at start, so the
    // compass starts small.
    uint32_t lastHudActivity = 0;
    // Per-frame statistics.
    uint32_t m_triangleCount = 0;
    uint32_t m_batchCount = 0;

    CGLWindow *m_window;
    ObjectRegistry m_registry;
    HWND sceneWindowHandle = nullptr;
    uint8_t m_language = 0;
    // The window's FreeType face (slot 0) loaded by its font set-up.
    bool freetypeFaceLoaded = false;
    bool m_threadsStarted = false;
    // The seven loader threads, from start-up to teardown.
    std::unique_ptr<SceneLoaders> m_loaders;
    bool m_tagsLoaded = false;
    // Set by the render thread each frame, read by the host's hit tests of
    // the HUD (the cursor choice of a look-at).
    RelaxedValue<int32_t> m_width{10};
    RelaxedValue<int32_t> m_height{10};
    double m_msPerTick = 0.0;

    // Scene camera: world metres, unit axes; right = forward x up.
    double eye[3] = {36378137.0, 0.0, 0.0};
    double forward[3] = {-1.0, 0.0, 0.0};
    double up[3] = {0.0, 0.0, 1.0};
    double right[3] = {0.0, -1.0, 0.0};
    double altitude = 100.0;
    double heightAboveGround = 100.0;
    // Angle of forward from straight down (0 looks at the earth's centre)
    // and the turn of up about the nadir (0 = north up), radians.
    double tilt = 0.0;
    double heading = 0.0;
    // The object the camera follows in interaction mode 10, the action code
    // that places the camera on it and the camera distance in metres. The
    // flight to an object sets them on arrival (it comes with the camera
    // facade's FlyToObject); a removed object is forgotten at once (host
    // thread) while navigation reads it (render thread); the object itself
    // lives until the render thread's end-of-frame release.
    std::atomic<CLocation *> followedObject{nullptr};
    uint8_t followAction = 0;
    double followDistance = 0.0;
    // The camera-source object (none by default) and its copy flag (set by
    // default): while both are there, each frame takes the object's pose as
    // the scene camera. A reset and the teardown forget the object; adding
    // to the sub view clears the flag. The owner keeps the object alive
    // until it has set another source (the frame reads it under a lock).
    void SetCameraSource(const ICameraSource *source);
    const ICameraSource *GetCameraSource() const;
    void SetCopyCameraFromSource(bool copy) { m_copyCameraFromSource = copy; }
    bool CopiesCameraFromSource() const { return m_copyCameraFromSource.load(); }
    // Render thread, under the navigation lock: the source's pose into the
    // scene camera; false when nothing was copied.
    bool CopySourceCamera();
    // Request for the inset view's camera (layout mode 5), filled by
    // navigation and served by UpdateSubViewCamera.
    CameraTrackTarget subViewRequest;
    bool subViewRequestPending = false;
    // The zoom step of a sub-view drag may not bring the eye nearer than a
    // tenth of the target radius, nor farther than ten radii.
    static constexpr double kSubViewNearestFactor = 0.1;
    static constexpr double kSubViewFarthestFactor = 10.0;
    // Set by the HUD while its zoom or tilt slider is dragged.
    float zoomSliderDeflection = 0.0f;
    float tiltSliderDeflection = 0.0f;
    // acos(d^2 / R^2) of the last globe ray (d its distance from the earth's
    // centre): small values mean a grazing view.
    double globeHitGrazing = 0.0;
    // sqrt(|eye|^2 - R^2), refreshed every frame.
    double m_horizonDistance = 0.0;

    // Globe picking from the camera's eye along a unit direction. Without a
    // terrain the surface is the sphere of the earth's radius.
    // IntersectGlobe: latitude and longitude of the first hit (also sets
    // globeHitGrazing); IntersectInnerGlobe: the same against the sphere
    // 1000 m below, for a camera under the ground; IntersectRayFromEye and
    // IntersectTerrainFromEye: the world point of the hit.
    bool IntersectGlobe(const kmt::Vector3D &direction, double &latitude, double &longitude);
    bool IntersectInnerGlobe(const kmt::Vector3D &direction, double &latitude,
                             double &longitude) const;
    bool IntersectTerrainFromEye(const kmt::Vector3D &direction, kmt::Vector3D &point) const;
    // Rays (unit directions) against the ground: the terrain while it is
    // shown, else the sphere of the earth's radius. Each fills the calling
    // thread's pick record (ScenePick()) and needs a current view; from
    // inside the sphere a hit beyond the view's far distance is refused.
    bool IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                      kmt::Vector3D &hit) const;
    bool IntersectRayFromEye(const kmt::Vector3D &direction, kmt::Vector3D &hit) const;
    bool PickLonLatFromEye(const kmt::Vector3D &direction, double &latitude,
                           double &longitude) const;
    // The same against the sphere 1000 m below the ground, from an eye
    // outside it.
    bool IntersectInnerSphere(const kmt::Vector3D &direction, kmt::Vector3D &hit) const;
    bool PickLonLatOnInnerSphere(const kmt::Vector3D &direction, double &latitude,
                                 double &longitude) const;
    // The nearer of the ground and, for an eye underground, the inner
    // sphere; only for the current viewer's window.
    bool PickFromEye(const kmt::Vector3D &direction, kmt::Vector3D &hit) const;
    // Metres above the sphere at a longitude and latitude in radians; 0
    // while no loop runs, the terrain is hidden or the angles are out of
    // range.
    double GetGroundHeight(double longitude, double latitude, int32_t level) const;
    // False while the shown terrain still loads or changes the heights of the view.
    bool IsGroundSettled() const;
    // Whether the last frame began and ended with no item request (an image
    // decode, a building face's image) outstanding: it drew what they bring.
    bool AreItemsSettled() const { return m_itemsSettled.load(); }
    void NoteItemsSettled(bool settled) { m_itemsSettled.store(settled); }
    // Null before LoadResources and after the scene was destroyed.
    CTerrainManager *GetTerrainManager() const { return m_terrain.get(); }
    // The ids of the objects draped on the terrain under the window point
    // (drawn into the terrain's overlay tiles there), appended to ids;
    // false when there are none or the point shows no terrain.
    bool ScreenToTerrain(int32_t x, int32_t y, std::vector<std::string> &ids) const;

    // Created by LoadResources, destroyed by Destroy.
    std::unique_ptr<CTerrainManager> m_terrain;
    std::atomic<bool> m_itemsSettled{false};

    // The eye as a vector, and back.
    kmt::Vector3D Eye() const { return {eye[0], eye[1], eye[2]}; }
    void SetEye(const kmt::Vector3D &position);
    // The mouse tip: the host's input shows and hides it while each frame
    // hides it once it is old.
    std::atomic<bool> navTooltipVisible{false};
    std::atomic<uint32_t> navTooltipTime{0};
    double sunDirection[3] = {0.0, 0.0, 0.0};
    // The inset view's camera; it follows the main camera until the first
    // object is added to the sub view.
    CameraPose subViewCamera;
    std::atomic<bool> subViewFollowsCamera{true};
    // Water state of the frames (UpdateWaterState): visible, and a
    // reflection needed (m_reflectionOn).
    bool m_reflectionOn = false;
    bool m_waterVisible = false;
    // Set while the reflection pass draws the sky (wider field of view).
    bool m_reflectionPass = false;
    // The projection of the last reflection pass, which the water program
    // maps the surfaces into the reflection texture with (GL column order).
    double m_reflectionProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The shared occlusion query object (GL name), made on first use.
    uint32_t m_occlusionQuery = 0;
    // Weather clock: the time of the previous weather step (ms) and the
    // step's elapsed time.
    uint32_t m_lastWeatherTime = 0;
    bool m_weatherClockStarted = false;
    uint32_t m_weatherElapsedMs = 0;

    // Host triggers, each list under its own lock.
    platform::CriticalSection m_cameraTriggerLock;
    std::vector<TriggerRecord> m_cameraTriggers;
    platform::CriticalSection m_mouseTriggerLock;
    std::vector<TriggerRecord> m_mouseTriggers;

private:
    bool IsWindowRunning() const;
    bool QueryClipRange(double &zNear, double &zFar) const;
    void DrawCompass(const HudInput &input);
    void LoadUiPackage(FILEHANDLE &package);
    void LoadWorldImage();
    void DeleteStartupTextures();
    void DeleteUiTextures();
    void DrawPass(ScenePass pass, RenderView &view, const SceneFrameConditions &c, bool atmosphere);
    void DrawStars(RenderView &view);
    void DrawSky(RenderView &view, double altitude);
    void DrawSkySphere(RenderView &view, double altitude);
    void DrawSkyBand(RenderView &view, double altitude);
    void DrawTerrain(RenderView &view, double altitude, bool atmosphere);
    void DrawHorizonCone(RenderView &view, double altitude);
    void DrawHorizonGlow(RenderView &view, double altitude);
    void DrawTranslucentTerrain(RenderView &view, const SceneFrameConditions &c, bool atmosphere);
    void DrawReflectionSkyBand(const RenderView &view, double altitude);
    bool PanoramaCaptureRunning() const;
    static const std::vector<IDrawable *> &RenderList(RenderView &view, int list);
    // Perspective of the passes: the view's field of view, widened while
    // the reflection pass draws (a panorama's own opening while it runs);
    // during a tiled capture the current tile's share of it.
    void ScenePerspective(const RenderView &view, double zNear, double zFar) const;
    // The capture tiling while a tiled capture draws, else null.
    const CaptureTiling *CaptureFrustum() const;
    void DrawStatistics() const;
    void DrawHelpTip(int32_t code);

    HudMessage m_message;

    mutable platform::CriticalSection m_cameraSourceLock;
    const ICameraSource *m_cameraSource = nullptr; // under m_cameraSourceLock
    std::atomic<bool> m_copyCameraFromSource{true};

    mutable platform::CriticalSection m_textLock;
    std::wstring m_statusText;
    std::string m_statusTextA;
    std::wstring m_mouseTip;
    mutable platform::CriticalSection m_poiLock;
    std::vector<ScreenTextRecord> m_screenTexts; // under the POI lock

    // Framing of the sub-view objects (fit request).
    void FitSubViewCamera(const CameraPose &frame);
    void ServeSubViewDrag();
    std::vector<IDrawable *> m_subViewObjects; // under the scene lock

    // The connected terrain layer (0 for none), its path and password.
    mutable platform::CriticalSection m_terrainLock;
    // Set under the terrain lock by the host's open; the render thread's
    // camera clamp reads it each frame without that lock.
    std::atomic<int32_t> m_terrainId{0};
    std::wstring m_terrainPath;
    std::wstring m_terrainPassword;
    // Registered while there was no terrain manager yet (the host opened the
    // terrain before the render thread's start-up); the record is the data
    // engine's.
    const TERRAININFO *m_pendingTerrain = nullptr;

public:
    // Points of interest, under the POI lock.
    std::vector<PoiRecord> m_pois;
    // Release every POI record; the render thread deletes their textures
    // at once, the host thread leaves them to DeleteReleasedPoiTextures.
    void ReleaseAllPois(bool renderThread);
    size_t PendingPoiTextureCount() const;

private:
    std::vector<uint32_t> m_releasedPoiTextures; // under the POI lock
    // The last pick (under the POI lock); a flag, since id 0 is a POI too.
    bool m_poiPicked = false;
    PoiHit m_pickedPoi;
    bool PickPoiLocked(const RenderView &view, int32_t x, int32_t y, PoiHit *hit);
    PoiRecord *FindPoi(uint32_t id);
    void ReleasePoiTexture(uint32_t texture);
    void MakeTagTexture(uint8_t type);
    // Makes the tag textures the POIs in front of the horizon need, noting
    // for each type the POI it was made for.
    void MakeMissingTagTextures(const RenderView &view);
    void LayOutPoisLocked(const RenderView &view, const PoiHit *hovered);
    void LayOutPoiNameTag(const RenderView &view, size_t poiIndex, bool hovered);
    void DrawPoiInfoBox(const RenderView &view, PoiRecord &poi, bool hovered);
    // DrawPois's layout of the view being drawn, under the POI lock: the
    // icons and name tags, the names' places, the tag textures made in
    // this frame (type, POI index).
    PoiIconBatch m_poiIcons;
    struct PoiTagText {
        size_t poi = 0;
        int32_t x = 0, y = 0;
        bool hovered = false;
    };
    std::vector<PoiTagText> m_poiTagTexts;
    std::vector<std::pair<uint8_t, size_t>> m_tagsMadeAt;
};
