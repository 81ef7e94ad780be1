#pragma once

#include "core/Export.h"
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Matrix4F.h"
#include "labels/VideoLabel.h" // zkPlayStatus
#include "platform/sync/CriticalSection.h"
#include "platform/video/CDXGraph.h"
#include "platform/video/MediaVolume.h"
#include "primitives/OverlayWindowSet.h"
#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"
#include "scene/TerrainProjector.h"

class AnimateTexture;
class ISceneWindow;

// The picture a terrain video projects: a video frame (24-bit BGR rows,
// bottom-up) or a still image (RGBA), in pixels of its own, and the GL
// texture the render thread made of it.
struct CVideoTexture {
    uint32_t format = 0x80E0; // GL_BGR
    uint32_t texture = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// A video, or a still image, projected onto the terrain from a projector
// placed in the scene: its frustum textures what the terrain draws, its
// ground footprint goes into the overlay rasters, and it draws the projector
// and the lines to the ground. Videos play on the graph's own thread, which
// hands each frame to DoRenderSample.
class ORBELUNE_API CTerrainVideo : public CRenderable,
                                   public IOverlayDrawable,
                                   public ITerrainProjector,
                                   public CDXGraph {
public:
    static constexpr uint8_t kType = 27;
    // Picture states.
    enum : int32_t { PictureCurrent = 0, PictureCreate = 1, PictureRefresh = 2, PictureNone = 3 };

    CTerrainVideo();
    // `window`: the window whose scene gives ground heights (may be null).
    CTerrainVideo(ISceneWindow *window, HeightStyleCode style, const wchar_t *description);
    // Stops the graph's thread before anything it reaches goes away.
    ~CTerrainVideo() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // 3 while there is no picture to project.
    int32_t GetPictureState() const;
    // Object locked (cull pass, altitude update): the projector's frame from
    // the position and the angles, the four corner rays and where they meet
    // the ground (the terrain altitude under the projector) or end at the
    // horizon, the bounding sphere, the frustum and the ground footprint the
    // overlays draw; asks the cull pass to register the footprint again.
    virtual void UpdateRenderData();
    // The projection matrix and the six frustum planes relative to the apex.
    virtual void UpdateFrustum();
    // Marks the projector for the recomputation.
    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    // Codes 1 and 2 are ignored.
    void SetHeightStyle(HeightStyleCode style) override;
    // The footprint follows the mask: the cull pass registers it again.
    void SetVisibleMask(uint8_t mask) override;
    void SetSelectState(bool selected) override;
    // Leaves the tree: stops the video, lets the picture go and leaves the
    // terrain overlays of every window it joined.
    void Release() override;
    // The projector pyramid and the lines to the ground (render thread).
    void Draw() override;

    // Terrain loader side, under the overlay lock only: whether the
    // footprint circle touches the tile, and the footprint ring.
    bool Cull(GeoRect *rect) override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;
    // The windows whose overlays hold the footprint, with the look each holds.
    OverlayWindowSet &OverlayWindows() { return m_overlayWindows; }

    // Terrain draw side (render thread): the picture on a texture unit with
    // the projector's texture matrix, when the tile lies in the frustum.
    void BindProjection(int unit, const kmt::Vector3D &tileCentre,
                        const BoundingSphere &tileBounds) override;
    void UnbindProjection(int unit) override;
    // Whether a sphere (relative to nothing: world coordinates) touches the frustum.
    bool IsSphereInProjector(const kmt::Vector3D &centre, const double &radius);
    // Render thread: deletes the GL textures queued by other threads.
    void DeleteOldTextures();

    // Results of UpdateRenderData (tests, picks): world points, radians.
    const kmt::Vector3D &GetGroundPoint(int corner) const { return m_groundPoints[corner]; }
    double GetFootprintLongitude() const { return m_footprintLongitude; }
    double GetFootprintLatitude() const { return m_footprintLatitude; }
    float GetFootprintRadius() const { return m_footprintRadius; }
    double GetFarDistance() const { return m_far; }
    double GetAspectRatio() const;
    const double *GetProjectionMatrix() const { return m_projection; }
    // Rows: east of the view, the horizontal view direction, the vertical.
    const kmt::Matrix4F &GetLocalFrame() const { return m_localFrame; }

    // Opens a video ("avi"), an animated GIF (its frames cycle, 100 ms each),
    // or a still image (any other extension, and a GIF of one frame or too
    // large to animate); false (and nothing projected) when the file is
    // missing or cannot be decoded.
    virtual bool SetVideoFileName(const std::wstring &path);
    std::wstring GetVideoFileName() const;
    virtual bool SetTelemetryFileName(const std::wstring &path);
    std::wstring GetTelemetryFileName() const;
    void SetUseTelemetry(bool value);
    bool GetUseTelemetry() const;
    // Degrees, 0 to 180; others are ignored.
    void SetProjectionFieldOfView(double degrees);
    double GetProjectionFieldOfView() const;
    void SetShowProjectionLines(bool value);
    bool GetShowProjectionLines() const;
    void SetProjectionLinesLength(double value);
    double GetProjectionLinesLength() const;
    // 0 to 1, baked into the uploaded alpha; others are ignored.
    void SetVideoOpacity(double value);
    double GetVideoOpacity() const;
    void SetShowProjector(bool value);
    bool GetShowProjector() const;
    // Metres, not below 0.
    void SetProjectorLength(double value);
    double GetProjectorLength() const;
    // 0 to 100; false outside, while muted or without an open video.
    bool SetVolume(int32_t volume);
    int32_t GetVolume() const;
    bool SetMute(bool mute);
    bool GetMute() const;
    bool SetPlayVideoOnStartup(bool value);
    bool GetPlayVideoOnStartup() const;
    // Seconds within the video's length.
    bool SetVideoPosition(double seconds);
    double GetVideoPosition();
    double GetVideoLength() const;
    bool GetCanSeek() const;
    zkPlayStatus GetPlayStatus() const;
    // Pause, play (rewinding a completed video first) or stop (rewinding to 0);
    // the status changes only when the graph takes the call.
    bool PlayVideo(zkPlayStatus status);
    // Cull pass: a video that reached its end starts again from 0.
    void LoopIfComplete();

    // A decoded frame from the graph's thread: it becomes the picture's own
    // pixels, as the graph reuses its buffer for the next frame (the graph's
    // buffer taken in exchange for the picture's previous one where the
    // sample offers that, else a copy). 1 when ignored (no sample, no pixels,
    // no picture), else 0.
    long DoRenderSample(IMediaSample *sample, long width, long height);

protected:
    int OnSample(IMediaSample *sample, int width, int height) override;

    std::wstring m_videoFileName{};
    std::wstring m_telemetryFileName{};
    bool m_useTelemetry = false;
    double m_fieldOfView = 53.0;
    double m_opacity = 1.0;
    bool m_showProjectionLines = true;
    double m_projectionLinesLength = 10.0;
    bool m_showProjector = true;
    double m_projectorLength = 5.0;
    MediaVolume m_audio;
    bool m_playOnStartup = true;
    double m_videoPosition = 0.0;
    double m_videoLength = 0.0;
    bool m_canSeek = false;
    zkPlayStatus m_playStatus = zkPlay;
    std::unique_ptr<CVideoTexture> m_videoTexture;
    // The frames of an animated GIF, instead of a video texture.
    std::unique_ptr<AnimateTexture> m_animation;
    // The animation's frames with the opacity in their alpha, while it is
    // below 1: the frames' own textures are shared by every user of the
    // file and hold no pixels once uploaded. GL names, one a frame.
    std::vector<uint32_t> m_fadedFrames;
    double m_fadedOpacity = 1.0;
    // Nothing to project until a medium opens.
    int32_t m_pictureState = PictureNone;
    bool m_selected = false;
    ISceneWindow *m_window = nullptr;
    std::set<uint32_t> m_oldTextures;

    // Projector frame and corner rays (world directions).
    kmt::Vector3D m_up, m_right, m_forward;
    kmt::Vector3D m_cornerDirections[4];
    kmt::Vector3D m_groundPoints[4];
    float m_lineLengths[4] = {};
    // Picture width / height (1 until a picture sets it).
    double m_aspectRatio = 1.0;
    double m_near = 0.001, m_far = 0.001;
    double m_footprintLongitude = 0.0, m_footprintLatitude = 0.0;
    float m_footprintRadius = 0.0f;
    double m_projection[16] = {};
    kmt::Matrix4F m_localFrame;
    // (nx, ny, nz, d) of left, right, bottom, top, near, far, relative to the apex.
    double m_frustumPlanes[6][4] = {};

private:
    // Locked: the picture's GL textures go to the render thread's queue.
    void QueueTextureDeletion();
    void QueueFadedFrameDeletion();
    // Locked, render thread: copies of the uploaded frames with the
    // opacity in their alpha, made when it changed.
    void FadeAnimationFrames();
    // Locked: a new picture of a size; state 2 when the GL texture keeps it.
    void TakePicture(int32_t width, int32_t height, uint32_t format);
    bool OpenStillImage(const std::wstring &resolved);
    bool OpenAnimation(const std::wstring &resolved);
    // Locked, render thread: binds the frame of the frame clock; false while
    // the frames are not all uploaded.
    bool BindAnimationFrame();

    // What the terrain loader reads: the closed footprint ring as (longitude,
    // latitude) offsets from the circle's centre, under its own lock.
    struct OverlayOutline {
        std::vector<float> ring;
        double longitude = 0.0, latitude = 0.0;
        float radius = 0.0f;
        uint8_t visibleMask = 255;
        std::string ownerId;
        double minVisibilityDistance = 0.0, maxVisibilityDistance = 0.0;
        mutable platform::CriticalSection lock;
    };
    OverlayOutline m_outline;
    OverlayWindowSet m_overlayWindows;
};
