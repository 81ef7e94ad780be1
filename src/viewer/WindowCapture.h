#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/FrameValues.h"
#include "platform/sync/CriticalSection.h"
#include "render/CRenderToTexture.h"
#include "viewer/CameraPose.h"
#include "viewer/CaptureTiling.h"
#include "viewer/RenderView.h"

class ViewLayout;
class ViewScene;

// What a capture needs of its render window.
class CaptureWindow {
public:
    virtual ~CaptureWindow() = default;
    // The window's GL lock: held by the render thread for each pass.
    virtual platform::CriticalSection &GLLock() = 0;
    // The capture context current on the calling thread without a surface;
    // false when the window has none.
    virtual bool MakeCaptureContextCurrent() = 0;
    virtual void ReleaseCaptureContext() = 0;
    // The render context, current on the render thread (route recording).
    virtual bool MakeRenderContextCurrent() = 0;
    // The client size as the window reports it now.
    virtual void GetClientSize(int32_t &width, int32_t &height) = 0;
    // The window's size fields and the scene's copies of them.
    virtual void GetSizeFields(int32_t &width, int32_t &height) = 0;
    virtual void SetSizeFields(int32_t width, int32_t height) = 0;
    virtual bool NpotTextures() const = 0;
    virtual uint8_t InteractionMode() const = 0;
    virtual void SetSceneSuspended(bool suspended) = 0;
    virtual ViewLayout &Layout() = 0;
    virtual ViewScene &Scene() = 0;
    // The window's frame values, installed on the capturing thread while it
    // holds the GL lock; null draws with the calling thread's own.
    virtual FrameContext *Frame() { return nullptr; }
    // The window's screen-space labels over the picture, placed in the
    // pixels of a picture of width x height whose lower-left corner lies at
    // (left, bottom) of the target drawn into (a tile's offset into the
    // picture, negated), as the window's frames place them on screen.
    virtual void DrawOverlayLabels(int32_t /*left*/, int32_t /*bottom*/, int32_t /*width*/,
                                   int32_t /*height*/) {}
};

// Pictures of a window's scene drawn off screen into textures through
// frame-buffer objects and read back as blue-green-red pixels, rows bottom-up,
// without padding. The buffer handed out stays owned here until the next
// capture, the end of route recording or the destruction of the window.
//
// The host captures (screen, panorama, profile) run on the host thread with
// the window's capture context current and its GL lock held; route
// recording runs inside the render thread's frame.
class WindowCapture {
public:
    explicit WindowCapture(CaptureWindow &window);
    ~WindowCapture();
    WindowCapture(const WindowCapture &) = delete;
    WindowCapture &operator=(const WindowCapture &) = delete;

    // The scene at width x height (in/out). Waits up to kFirstSizeWaitMs
    // for a window that has no client size yet (its render thread is still
    // starting). Null, with the reason in the main log, when a side is below
    // 1 or above kCaptureMaxOutputSide, when the client area stays below
    // 4 x 4, when no capture context exists or when the picture could not
    // be drawn off screen; never a buffer without the picture.
    uint8_t *CaptureScreen(int32_t *width, int32_t *height);
    // A horizontal panorama from the scene camera's eye. Angles in degrees.
    uint8_t *CapturePanorama(const kmt::Vector3D &viewpoint, double heading, double horizontalAngle,
                             double verticalAngle, double zNear, double zFar, int32_t *width,
                             int32_t *height);
    // An orthographic side view across the segment a-b.
    uint8_t *CaptureProfile(const kmt::Vector3D &a, const kmt::Vector3D &b, double heightOffset,
                            double zNear, double zFar, int32_t *width, int32_t *height);
    // Fills buffer (width x height) tile by tile with the pose; false (the
    // buffer incomplete) when a tile had no off-screen target to draw into.
    bool RenderTiled(uint8_t *buffer, int32_t width, int32_t height, const CameraPose &pose,
                     double zNear, double zFar);

    void BeginRecordCapture(int32_t *width, int32_t *height);
    uint8_t *CaptureRouteFrame(int32_t *width, int32_t *height);
    void EndRecordCapture();

    CaptureTiling &Tiling() { return m_tiling; }
    const CaptureTiling &Tiling() const { return m_tiling; }
    bool IsRecording() const { return m_bRecording; }
    // A panorama or profile capture is drawing (read by the loader threads).
    bool IsSceneCaptureRunning() const { return m_sceneCaptureRunning.load(); }
    // Bytes of the buffer handed out by the last capture (0 when none).
    size_t BufferSize() const { return m_captureBuffer.size(); }
    // Frames drawn into tiles so far (three per tile).
    uint32_t TileDrawCount() const { return m_tileDraws; }
    // Pause after the second warm-up draw of a tile, so that loaders can
    // deliver what the first draws asked for.
    static constexpr uint32_t kTilePauseMs = 100;
    // How long a capture waits for the window's first client size.
    static constexpr uint32_t kFirstSizeWaitMs = 10000;

    // Frees the GL objects of route recording (render context current).
    void ReleaseGL();

private:
    // Takes the GL lock, the capture context and the window's frame values;
    // fails (holding nothing) when the client area is too small to draw
    // tiles into.
    bool EnterCaptureContext(const char *capture, int32_t &clientWidth, int32_t &clientHeight);
    // Polls the window's size fields until they hold a drawable client area.
    bool WaitForClientSize() const;
    void LeaveCaptureContext();
    void SetCaptureGLState();
    void PrepareLightAndBlend(const kmt::Vector3D &eye);
    uint8_t *FinishResampled(int32_t producedWidth, int32_t producedHeight, int32_t requestedWidth,
                             int32_t requestedHeight, int32_t *width, int32_t *height);
    void FreeBuffer();
    void DrawProfileBackground(double altitude, bool bottomRow) const;

    CaptureWindow &m_window;
    std::vector<uint8_t> m_captureBuffer;
    CaptureTiling m_tiling;
    std::atomic<bool> m_sceneCaptureRunning{false};
    CRenderToTexture m_captureTarget;
    uint32_t m_captureTexture = 0;
    uint32_t m_captureTexturePot = 0;
    int32_t m_recordTextureWidth = 0, m_recordTextureHeight = 0;
    int32_t m_recordWidth = 0, m_recordHeight = 0;
    bool m_bRecording = false;
    int32_t m_savedWidth = 0, m_savedHeight = 0;
    uint32_t m_tileDraws = 0;
    // The window's frame values on the capturing thread, between entering
    // and leaving the capture context.
    std::optional<FrameContextScope> m_frameScope;
    std::optional<DrawingThreadScope> m_drawingScope;
};
