/*
 * Draws the scene of a window off screen into textures and hands the pixels back as three bytes
 * each in m_captureBuffer. CaptureScreen, CapturePanorama and CaptureProfile check the size, take
 * the locks and the capture context through EnterCaptureContext, describe the picture in m_tiling,
 * draw it, leave the context and let FinishResampled scale the result to the size asked for.
 * Pictures larger than the window, panorama slices and profiles go through RenderTiled, which
 * draws them piece by piece. Recording is a separate path on the render context:
 * BeginRecordCapture, CaptureRouteFrame for each frame, then EndRecordCapture. A returned pointer
 * points into the shared buffer, so the next capture that gets as far as its context makes it
 * invalid.
 */
#include "viewer/WindowCapture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "core/ResampleImage.h"
#include "platform/gl/DriverLock.h"
#include "viewer/CapturePixels.h"
#include "viewer/RenderSettings.h"
#include "viewer/SunLight.h"
#include "viewer/TerrainViewer_Camera.h"
#include "viewer/ViewLayout.h"
#include "viewer/ViewScene.h"
#include "viewer/ViewerGlobals.h"

namespace {

// Metres. The profile treats the earth as a sphere of this radius: distance from the centre minus
// this value is the altitude.
constexpr double kEarthRadius = 6378137.0;
// The layout mode in which CaptureScreen copies the bounds of view 0 as an orthographic box
// instead of deriving them from its opening angle.
constexpr uint8_t kOrthoMode = 6;
// A wider panorama is drawn at no more than this width and then stretched to the request by
// FinishResampled().
constexpr int32_t kPanoramaMaxWidth = 2048;
constexpr int32_t kProfileMaxSide = 2048;

// Storage is allocated without pixels, so the content is undefined until something is drawn. There
// are no mipmap levels, so a mipmap filter would make the texture unusable. The new texture stays
// bound, and the caller must delete it.
GLuint MakeTexture(int32_t width, int32_t height, GLint filter, GLint wrap) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

// The fallback covers a query that leaves the size at 0, which would otherwise make the halving
// loop in FitTextureSide() run down to nothing.
GLint MaxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size > 0 ? size : 2048;
}

// Texture side for a picture side: the side itself, or its next power of two
// without non-power-of-two textures; halved (with the picture side) while it
// exceeds what the driver can hold.
void FitTextureSide(bool npot, int32_t &pictureSide, int32_t &textureSide) {
    textureSide = npot ? pictureSide : NextPowerOfTwo(pictureSide);
    const GLint limit = MaxTextureSize();
    // Both sides shrink together so that the picture still fits its texture. A side of 3000
    // without non-power-of-two textures needs 4096; with a limit of 2048 that becomes a texture of
    // 2048 and a picture of 1500. Callers must go on with the reduced picture side.
    while (textureSide > limit) {
        textureSide /= 2;
        pictureSide /= 2;
    }
}

// Works on a copy, so the caller's vector keeps its length.
kmt::Vector3D Unit(kmt::Vector3D v) {
    v.Normalize();
    return v;
}

// The angle is in radians and the axis is expected at unit length; the callers here convert from
// degrees and pass a normalized up vector.
kmt::Vector3D RotateAbout(const kmt::Vector3D &v, const kmt::Vector3D &axis, double angle) {
    return Quaternion::FromAngleAxis(angle, axis).Rotate(v);
}

// glClear ignores the viewport, so the part of a texture that lies beyond the picture is wiped as
// well. The stencil buffer is left as it is.
void ClearWithLayoutColour(const ViewLayout &layout) {
    float clear[4];
    layout.ClearColour(clear);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace

WindowCapture::WindowCapture(CaptureWindow &window) : m_window(window) {}

WindowCapture::~WindowCapture() = default;

// Swapping with an empty temporary gives the memory back, which clear() would not do. Pointers
// returned by earlier captures dangle afterwards.
void WindowCapture::FreeBuffer() {
    std::vector<uint8_t>().swap(m_captureBuffer);
}

bool WindowCapture::WaitForClientSize() const {
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the wait at its length even if the system time is changed meanwhile.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFirstSizeWaitMs);
    for (;;) {
        int32_t width = 0, height = 0;
        m_window.GetSizeFields(width, height);
        if (width >= kCaptureMinSide && height >= kCaptureMinSide)
            return true;
        // The deadline is tested after the size, so a size that arrives during the last sleep
        // still counts.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// On true both locks are held, the capture context is current and the scopes are open, so each
// path out of the caller must go through LeaveCaptureContext(). On false nothing is held any more.
bool WindowCapture::EnterCaptureContext(const char *capture, int32_t &clientWidth,
                                        int32_t &clientHeight) {
    // A window whose render thread has not drawn yet has no size: the
    // capture waits for it (with no lock held, so the render thread can
    // draw) rather than fail for a host that asks right after the start.
    if (!WaitForClientSize()) {
        m_window.GetSizeFields(clientWidth, clientHeight);
        g_reportLog.ErrorA("%s: the window's client area %d x %d is too small to draw into.",
                           capture, clientWidth, clientHeight);
        return false;
    }
    // The window's lock comes first, then the driver lock, as in the recording methods. Taking
    // them in the other order somewhere could deadlock two threads.
    m_window.GLLock().Enter();
    platform::gl::DriverLock::Enter();
    if (!m_window.MakeCaptureContextCurrent()) {
        // Undone by hand, since LeaveCaptureContext() would also release a context that was not
        // made current.
        platform::gl::DriverLock::Leave();
        m_window.GLLock().Leave();
        g_reportLog.ErrorA("%s: the window's capture context cannot be made current.", capture);
        return false;
    }
    // A window may have no frame context; the scope then stays empty and its later reset() does
    // nothing.
    if (FrameContext *frame = m_window.Frame())
        m_frameScope.emplace(*frame);
    m_drawingScope.emplace();
    SetCaptureGLState();
    // The result of the previous capture ends here, even if the checks below make this one fail.
    FreeBuffer();
    // Tiles are cut at the client size: without a client area of at least
    // 4 x 4 there is nothing to draw into.
    m_window.GetSizeFields(clientWidth, clientHeight);
    if (clientWidth < kCaptureMinSide || clientHeight < kCaptureMinSide) {
        // The size is checked again because the wait above held no lock and the window may have
        // shrunk since. By now everything has been taken, so the full release applies.
        LeaveCaptureContext();
        g_reportLog.ErrorA("%s: the window's client area %d x %d is too small to draw into.",
                           capture, clientWidth, clientHeight);
        return false;
    }
    return true;
}

// Ends what EnterCaptureContext() began. GL work has to be finished before: textures deleted,
// pixels read back and glGetError() asked, since no context is current afterwards.
void WindowCapture::LeaveCaptureContext() {
    // Not left current on the host thread: the render thread deletes the
    // context at shut-down, and a context still bound elsewhere would outlive
    // its window.
    m_window.ReleaseCaptureContext();
    // The scopes close in the reverse order of their opening and while both locks are still held.
    m_drawingScope.reset();
    m_frameScope.reset();
    platform::gl::DriverLock::Leave();
    m_window.GLLock().Leave();
}

// GL state belongs to a context, so settings made in the render context do not reach this one; the
// fixed-function state is therefore set on each entry.
void WindowCapture::SetCaptureGLState() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    const GLfloat one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, one);
    glMaterialf(GL_FRONT, GL_SHININESS, 40.0f);
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The material keeps its full specular colour. A black light multiplies it to zero, which
    // turns highlights off without a second material setting.
    glLightfv(GL_LIGHT0, GL_SPECULAR, g_renderSettings.specular ? one : black);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    // The tracked faces and colours are chosen before tracking is enabled, so that glColor calls
    // do not change other material values in between.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LINE_SMOOTH);
    if (g_hardwareAntialiasMode != 0)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    const GLfloat fog[4] = {0.7f, 0.7f, 0.8f, 0.7f};
    glFogfv(GL_FOG_COLOR, fog);
}

// CaptureScreen calls this before drawing and RenderTiled() calls it again for each tile, so that
// every tile starts with the same sun, blending and white colour, whatever the tile before left
// behind.
void WindowCapture::PrepareLightAndBlend(const kmt::Vector3D &eye) {
    PublishEyePosition(eye);
    const kmt::Vector3D sun = ComputeSunDirection(eye);
    m_window.Scene().SetSunDirection(sun);
    ApplySunLight(sun);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Needs no GL context and runs after the locks are released. A profile asked for at 1001 x 601 is
// drawn at 1000 x 600 and scaled here. The output sizes are written only now, so a failed capture
// leaves the caller's values alone.
uint8_t *WindowCapture::FinishResampled(int32_t producedWidth, int32_t producedHeight,
                                        int32_t requestedWidth, int32_t requestedHeight,
                                        int32_t *width, int32_t *height) {
    if (producedWidth != requestedWidth || producedHeight != requestedHeight) {
        // The scaled picture needs its own buffer, as source and target differ in size; after the
        // swap the old pixels go with this local.
        std::vector<uint8_t> resampled(BgrBytes(requestedWidth, requestedHeight));
        ResampleImage(resampled.data(), requestedWidth, requestedHeight, m_captureBuffer.data(),
                      producedWidth, producedHeight, 3);
        m_captureBuffer.swap(resampled);
    }
    *width = requestedWidth;
    *height = requestedHeight;
    // The buffer stays owned by this object. The caller must copy the pixels before the next
    // capture and must not free them.
    return m_captureBuffer.data();
}

// The sizes are read as the request and written as the result. Null means failure. A picture that
// fits the client area is drawn in one go into a single texture, a larger one in tiles.
uint8_t *WindowCapture::CaptureScreen(int32_t *width, int32_t *height) {
    if (!width || !height)
        return nullptr;
    const int32_t requestedWidth = *width, requestedHeight = *height;
    if (!IsCaptureSideAllowed(requestedWidth) || !IsCaptureSideAllowed(requestedHeight)) {
        g_reportLog.ErrorA("CaptureScreen: a picture of %d x %d cannot be made (1 to %d a side).",
                           requestedWidth, requestedHeight, kCaptureMaxOutputSide);
        return nullptr;
    }
    int32_t clientWidth = 0, clientHeight = 0;
    if (!EnterCaptureContext("CaptureScreen", clientWidth, clientHeight))
        return nullptr;
    // Clamped first, then rounded down to a multiple of 4. A request of 3 is drawn at 4 and scaled
    // down at the end.
    int32_t w = RoundDownTo4(std::clamp(requestedWidth, kCaptureMinSide, kCaptureMaxRenderSide));
    int32_t h = RoundDownTo4(std::clamp(requestedHeight, kCaptureMinSide, kCaptureMaxRenderSide));
    ViewLayout &layout = m_window.Layout();
    ViewScene &scene = m_window.Scene();
    const CameraPose pose = scene.GetCameraPose();
    const uint8_t interaction = m_window.InteractionMode();
    PrepareLightAndBlend(pose.eye);

    bool drawn = true;
    // Compared with the rounded client size, because w and h are rounded too. With a client width
    // of 1022 the limit is 1020: a request of 1022 becomes 1020 and still goes the direct way,
    // while 1024 is tiled.
    if (w > RoundDownTo4(clientWidth) || h > RoundDownTo4(clientHeight)) {
        m_captureBuffer.resize(BgrBytes(w, h));
        RenderView &view0 = layout.GetView(0);
        // Only the layout takes the picture's size here. The window's size fields keep the client
        // size, because RenderTiled() plans its tiles from them.
        layout.SetClientSize(w, h);
        layout.SetCameras(pose, interaction);
        if (layout.GetLayoutMode() == kOrthoMode) {
            m_tiling.kind = 0;
            m_tiling.fullLeft = view0.left;
            m_tiling.fullRight = view0.right;
            m_tiling.fullBottom = view0.bottom;
            m_tiling.fullTop = view0.top;
        } else {
            m_tiling.kind = 1;
            // Pi / 360 halves the angle and turns it into radians at once. With fovY 90 and zNear
            // 1 the top is 1, and a picture of 2000 x 1000 then spans -2 to 2 across.
            const double top = view0.zNear * std::tan(view0.fovY * kmt::math::kPi / 360.0);
            m_tiling.fullTop = top;
            m_tiling.fullBottom = -top;
            m_tiling.fullLeft = -top * double(w) / h;
            m_tiling.fullRight = -m_tiling.fullLeft;
            m_tiling.SetPerspective(float(view0.fovY), float(w) / h, float(view0.zNear),
                                    float(view0.zFar));
        }
        scene.WaterPrepass();
        drawn = RenderTiled(m_captureBuffer.data(), w, h, pose, view0.zNear, view0.zFar);
        layout.SetClientSize(clientWidth, clientHeight);
    } else {
        int32_t textureWidth, textureHeight;
        FitTextureSide(m_window.NpotTextures(), w, textureWidth);
        FitTextureSide(m_window.NpotTextures(), h, textureHeight);
        // Sized only now, because FitTextureSide() may have halved w or h.
        m_captureBuffer.resize(BgrBytes(w, h));
        const GLuint texture =
            MakeTexture(textureWidth, textureHeight, GL_NEAREST, GL_CLAMP_TO_EDGE);
        // Window and layout both report the picture's size while it is drawn. Both are put back
        // below, before the locks are released.
        m_window.SetSizeFields(w, h);
        layout.SetClientSize(w, h);
        // View 0 fills the picture whatever the layout: the picture is the
        // current view, and sides of 10 or less would otherwise keep the
        // window's viewport and show only a corner of the scene.
        RenderView &view0 = layout.GetView(0);
        view0.SetViewport(0, 0, w, h);
        layout.SetCameras(pose, interaction);
        CopyViewMatrix(view0.projection);
        layout.CullAllViews();
        layout.RunViewPrepasses();
        m_captureTarget.SetTarget(texture, textureWidth, textureHeight);
        // The capture context has no window surface to copy from: without a
        // frame buffer around the texture there is no picture.
        drawn = m_captureTarget.Begin();
        // A new texture holds no picture yet: start from the layout's
        // background as a frame does.
        ClearWithLayoutColour(layout);
        view0.Apply();
        bool changed = true;
        scene.RenderViewFrame(&changed);
        scene.DrawScreenOverlays(w, h);
        m_window.DrawOverlayLabels(0, 0, w, h);
        m_captureTarget.End();
        // Read after End(), when the texture is no longer being drawn to. The texture may be
        // larger than the picture, so both sizes are passed.
        ReadTextureBgr(texture, textureWidth, textureHeight, m_captureBuffer.data(), w, h);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        m_captureTarget.Release();
        m_window.SetSizeFields(clientWidth, clientHeight);
        layout.SetClientSize(clientWidth, clientHeight);
    }
    // An error here (out of memory, a read-back refused) leaves the buffer
    // without the picture.
    const GLenum error = glGetError();
    // The error was fetched first because glGetError() needs the context that is given up here.
    LeaveCaptureContext();
    // GL_INVALID_ENUM alone is tolerated; any other error, such as running out of memory, discards
    // the picture.
    if (!drawn || (error != GL_NO_ERROR && error != GL_INVALID_ENUM)) {
        FreeBuffer();
        g_reportLog.ErrorA("CaptureScreen: the picture of %d x %d could not be drawn off screen "
                           "(GL error 0x%x).",
                           w, h, unsigned(error));
        return nullptr;
    }
    return FinishResampled(w, h, requestedWidth, requestedHeight, width, height);
}

// A quad over the whole tile. The bottom row fades from grey at its foot to blue, and the rows
// above are plain blue, so the gradient is not repeated in each row.
void WindowCapture::DrawProfileBackground(double altitude, bool bottomRow) const {
    const float blue[3] = {0.35f, 0.53f, 0.8f};
    // The grey darkens with altitude: 0.9 at 0, 0.855 at 10000 and 0.45 at 100000. It reaches
    // black at 200000.
    const float grey = float(0.9 * (1.0 - 0.000005 * altitude));
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    // Without the depth test no depth is written either, so the quad cannot hide the scene drawn
    // after it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    // glPushAttrib does not cover the matrices here, so both are pushed and popped separately.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    // A colour holds until the next one is set: this one applies to the two bottom corners, the
    // blue below to the two top ones.
    if (bottomRow)
        glColor3f(grey, grey, grey);
    else
        glColor3fv(blue);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glColor3fv(blue);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The matrix mode is not among the saved attributes either, so it is set back by hand.
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// Expects the locks and context of EnterCaptureContext() and the kind and full bounds already set
// in m_tiling. The buffer must hold width x height pixels of three bytes. Returns false if no grid
// can be planned or a tile's render target fails; after a failed target the remaining tiles are
// still worked through.
bool WindowCapture::RenderTiled(uint8_t *buffer, int32_t width, int32_t height,
                                const CameraPose &pose, double zNear, double zFar) {
    ViewLayout &layout = m_window.Layout();
    ViewScene &scene = m_window.Scene();
    RenderView &view0 = layout.GetView(0);
    const bool ortho = m_tiling.kind != 1;

    // The view first gets the frustum of the whole picture, so CopyViewMatrix() is not called with
    // that of a single tile.
    view0.SetFrustum(m_tiling.fullLeft, m_tiling.fullRight, m_tiling.fullBottom, m_tiling.fullTop,
                     zNear, zFar, ortho);
    CopyViewMatrix(view0.projection);

    int32_t clientWidth = 0, clientHeight = 0;
    m_window.GetSizeFields(clientWidth, clientHeight);
    const bool npot = m_window.NpotTextures();
    const CaptureTiling::Grid grid =
        CaptureTiling::PlanGrid(width, height, clientWidth, clientHeight, npot);
    // Leaves before any texture exists or the tiling flag is set, so there is nothing to undo.
    if (grid.tileWidth <= 0 || grid.tileHeight <= 0)
        return false;
    bool drawn = true;

    // One texture per tile shape: whole, partial column, partial row, corner.
    struct TileTexture {
        GLuint texture = 0;
        int32_t textureWidth = 0, textureHeight = 0;
        std::vector<uint8_t> readBack;
    } textures[2][2];
    // Creates the texture and read-back buffer on first use of a shape and reuses them afterwards.
    // However many tiles there are, at most four textures exist; the two flags serve as indices 0
    // and 1.
    auto textureFor = [&](bool partialColumn, bool partialRow) -> TileTexture & {
        TileTexture &t = textures[partialColumn][partialRow];
        if (!t.texture) {
            int32_t w = partialColumn ? grid.partialWidth : grid.tileWidth;
            int32_t h = partialRow ? grid.partialHeight : grid.tileHeight;
            FitTextureSide(npot, w, t.textureWidth);
            FitTextureSide(npot, h, t.textureHeight);
            t.texture = MakeTexture(t.textureWidth, t.textureHeight, GL_LINEAR, GL_REPEAT);
            t.readBack.resize(BgrBytes(w, h));
        }
        return t;
    };

    m_tiling.tiling = true;
    m_tiling.columns = grid.columns;
    m_tiling.rows = grid.rows;
    m_tiling.aspect = float(width) / height;
    layout.SetCameras(pose, m_window.InteractionMode());

    // The grid counts whole tiles only. A picture 2500 wide with tiles of 1000 has 2 whole columns
    // and a partial one of 500, so the loop runs over 3.
    const int32_t columns = grid.columns + (grid.partialWidth > 0 ? 1 : 0);
    const int32_t rows = grid.rows + (grid.partialHeight > 0 ? 1 : 0);
    CRenderToTexture target;
    // Rows run from the bottom up: j == 0 is the one that receives the grey foot of the profile
    // background.
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            // The selection sets the tile's size and partial flags, so it has to precede whatever
            // is read from m_tiling below.
            m_tiling.SelectTile(grid, i, j);
            m_tiling.ComputeTileBounds();
            const int32_t tileWidth = int32_t(m_tiling.tileWidth);
            const int32_t tileHeight = int32_t(m_tiling.tileHeight);
            TileTexture &tile = textureFor(m_tiling.partialColumn, m_tiling.partialRow);
            target.SetTarget(tile.texture, tile.textureWidth, tile.textureHeight);
            scene.SetViewSize(tileWidth, tileHeight);

            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            PrepareLightAndBlend(pose.eye);
            view0.LoadModelview();
            // The eye and direction are the same for all tiles; only this window on the near plane
            // moves. That is why neighbouring tiles join up in perspective.
            view0.SetFrustum(m_tiling.tileLeft, m_tiling.tileRight, m_tiling.tileBottom,
                             m_tiling.tileTop, zNear, zFar, ortho);
            // Only the axes are replaced for the tile, and they are restored after it. The eye of
            // the requested pose reaches the drawing through PrepareLightAndBlend().
            const CameraPose saved = scene.GetCameraPose();
            scene.SetCameraAxes(pose.forward, pose.up, pose.right);
            SetCurrentView(&view0);

            // Every draw lands in the tile's texture: the capture context has
            // no window surface to draw the warm-up passes into.
            if (!target.Begin())
                drawn = false;
            // The texture can be larger than the tile; drawing is kept to the corner that is read
            // back.
            glViewport(0, 0, tileWidth, tileHeight);
            // Two warm-up passes whose pictures are thrown away; the third draw further down is
            // the one kept. A picture of 3 x 2 tiles therefore adds 18 to m_tileDraws.
            for (int pass = 0; pass < 2; ++pass) {
                layout.CullAllViews();
                ClearWithLayoutColour(layout);
                bool changed = true;
                scene.RenderViewFrame(&changed);
                ++m_tileDraws;
                if (pass == 0 && m_tiling.panorama) {
                    scene.EndFramePass(g_renderSettings.softwareAntialiasMode);
                    layout.RunViewPrepasses();
                    // View 0 is made current again, so the second pass draws through it whatever
                    // view the prepasses selected.
                    SetCurrentView(&view0);
                }
                if (pass == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kTilePauseMs));
            }
            // Wipes the warm-up picture; from here on the tile's final content is drawn.
            ClearWithLayoutColour(layout);
            // Has to come after the clear and before the scene, which is drawn over it.
            if (m_tiling.profile)
                DrawProfileBackground(pose.altitude, j == 0);
            view0.LoadModelview();
            bool changed = true;
            scene.RenderViewFrame(&changed);
            ++m_tileDraws;
            // A capture of the whole window in one tile shows the screen as
            // the user sees it, HUD included.
            const int32_t columnOffset = std::min(i, grid.columns) * grid.tileWidth;
            if (columns == 1 && rows == 1 && !m_tiling.panorama && !m_tiling.profile)
                scene.DrawScreenOverlays(tileWidth, tileHeight);
            // Overlay labels stand where they would on a window of the
            // picture's size: each tile shows its part of them.
            if (!m_tiling.panorama && !m_tiling.profile)
                m_window.DrawOverlayLabels(-columnOffset, -j * grid.tileHeight, width, height);
            target.End();

            // Puts the scene's own axes back, and the matrix pop below matches the push at the
            // top, so the stack does not grow from tile to tile.
            scene.SetCameraAxes(saved.forward, saved.up, saved.right);
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();

            ReadTextureBgr(tile.texture, tile.textureWidth, tile.textureHeight,
                           tile.readBack.data(), tileWidth, tileHeight);
            // With tiles of 1000 x 700, the one at i = 2, j = 1 goes to 2000, 700. The overlay
            // labels were shifted by the same amount the other way, so their parts meet.
            PlaceTileBgr(tile.readBack.data(), tileWidth, tileHeight, buffer, width, columnOffset,
                         j * grid.tileHeight);
        }
    }
    target.Release();
    m_tiling.tiling = false;
    glBindTexture(GL_TEXTURE_2D, 0);
    for (auto &column : textures)
        for (TileTexture &t : column)
            if (t.texture)
                glDeleteTextures(1, &t.texture);
    // The tiles changed the scene's view size; it goes back to that of the window.
    scene.SetViewSize(clientWidth, clientHeight);
    return drawn;
}

// Builds the picture from narrow perspective slices set side by side. Angles are in degrees. The
// viewpoint argument is ignored: the scene's current camera position is used. The height is output
// only and follows from the width and the two angles.
uint8_t *WindowCapture::CapturePanorama(const kmt::Vector3D & /*viewpoint*/, double heading,
                                        double horizontalAngle, double verticalAngle, double zNear,
                                        double zFar, int32_t *width, int32_t *height) {
    using kmt::math::kDegToRad;
    if (!width || !height || !IsCaptureSideAllowed(*width))
        return nullptr;
    const int32_t requestedWidth = *width;
    int32_t clientWidth = 0, clientHeight = 0;
    if (!EnterCaptureContext("CapturePanorama", clientWidth, clientHeight))
        return nullptr;
    ViewLayout &layout = m_window.Layout();
    ViewScene &scene = m_window.Scene();

    int32_t w = requestedWidth > kPanoramaMaxWidth ? kPanoramaMaxWidth
                                                   : (requestedWidth < 5 ? 4 : requestedWidth);
    const double a = horizontalAngle <= 10.0 ? 10.0 : std::min(horizontalAngle, 360.0);
    const double v =
        verticalAngle <= 10.0 ? 10.0 : (verticalAngle >= 120.0 ? 120.0 : verticalAngle);
    // The requested depth range can only narrow the layout's. If that leaves far before near, as
    // with a request of 2000 to 3000 against a layout of 1 to 1000, near falls back to the
    // layout's value.
    double n = std::max(zNear, layout.Near());
    const double f = std::min(zFar, layout.Far());
    if (f < n)
        n = layout.Near();

    // At least 10 degrees a slice: 95 degrees give 9 slices of about 10.56, and 360 give 36 of 10.
    // As the angle is at least 10 there is at least one slice, so the division below cannot be by
    // zero.
    const int32_t slices = int32_t(a / 10.0);
    const double sliceAngle = a / slices;
    // The width is adjusted to whole slices: 2048 over 36 slices gives 56 each and 2016 in all. A
    // width of 4 would give 0, so each slice gets the minimum and the picture is scaled down at
    // the end.
    const int32_t sliceWidth = std::max(RoundDownTo4(w / slices), kCaptureMinSide);
    w = slices * sliceWidth;
    // Gives height the same scale as width on the near plane. A slice 56 wide over 10 degrees with
    // 60 degrees of height gives about 369.5, which is rounded down to 368.
    const double pictureHeight =
        std::tan(v / 2.0 * kDegToRad) * sliceWidth / std::tan(sliceAngle / 2.0 * kDegToRad);
    // Tall, narrow slices can ask for pictures far beyond any use; refuse
    // them before allocating.
    if (pictureHeight > kCaptureMaxOutputSide) {
        // The panorama flags are not set yet, so leaving the context is all there is to undo.
        LeaveCaptureContext();
        return nullptr;
    }
    const int32_t h = std::max(RoundDownTo4(int32_t(pictureHeight)), kCaptureMinSide);
    m_tiling.panorama = true;
    m_sceneCaptureRunning = true;
    m_captureBuffer.resize(BgrBytes(w, h));
    std::vector<uint8_t> slice(BgrBytes(sliceWidth, h));

    const CameraPose camera = scene.GetCameraPose();
    PublishEyePosition(camera.eye);
    // Up points from the earth's centre through the eye.
    const kmt::Vector3D up = Unit(camera.eye);
    const kmt::Vector3D toPole = kmt::Vector3D(0.0, 0.0, 6388137.0) - camera.eye;
    // Taking away the part along up leaves the horizontal direction towards a point on the polar
    // axis, which is north at the eye.
    const kmt::Vector3D north = Unit(toPole - up * toPole.Dot(up));
    // The first slice is the left edge of the picture; the slices then turn
    // clockwise (to the right) so that they follow each other left to right.
    const kmt::Vector3D first = RotateAbout(RotateAbout(north, up, -heading * kDegToRad), up,
                                            (a / 2.0 - sliceAngle / 2.0) * kDegToRad);
    for (int32_t i = 0; i < slices; ++i) {
        g_frameNumber() += 3;
        // With 90 degrees in 9 slices, the centres run from 40 degrees left of the heading at i =
        // 0 to 40 degrees right of it at i = 8.
        const kmt::Vector3D direction = RotateAbout(first, up, -i * sliceAngle * kDegToRad);
        // The operator ^ is the cross product; this line and the next complete a right-angled set
        // of axes for the slice.
        const kmt::Vector3D right = Unit(direction ^ up);
        const kmt::Vector3D sliceUp = Unit(right ^ direction);
        m_tiling.kind = 1;
        m_tiling.fullTop = n * std::tan(v / 2.0 * kDegToRad);
        m_tiling.fullBottom = -m_tiling.fullTop;
        // Uses the rounded height h, so a pixel covers the same extent across and up.
        m_tiling.fullLeft = -m_tiling.fullTop * sliceWidth / h;
        m_tiling.fullRight = -m_tiling.fullLeft;
        m_tiling.SetPerspective(float(v), float(sliceWidth) / h, float(n), float(f));
        CameraPose pose = camera;
        pose.forward = direction;
        pose.up = sliceUp;
        pose.right = right;
        RenderTiled(slice.data(), sliceWidth, h, pose, n, f);
        PlaceTileBgr(slice.data(), sliceWidth, h, m_captureBuffer.data(), w, i * sliceWidth, 0);
    }
    // m_tiling outlives this call. With the flag left on, the next CaptureScreen would lose its
    // overlays and run the extra prepasses in RenderTiled().
    m_tiling.panorama = false;
    m_sceneCaptureRunning = false;
    LeaveCaptureContext();
    // The height is passed as both produced and requested, so only the width is scaled.
    return FinishResampled(w, h, requestedWidth, h, width, height);
}

// Draws an orthographic side view of the segment from a to b: the picture is as wide as the
// segment is long, and its bottom edge lies at the lower end's altitude plus the offset.
uint8_t *WindowCapture::CaptureProfile(const kmt::Vector3D &a, const kmt::Vector3D &b,
                                       double heightOffset, double zNear, double zFar,
                                       int32_t *width, int32_t *height) {
    if (!width || !height || !IsCaptureSideAllowed(*width) || !IsCaptureSideAllowed(*height))
        return nullptr;
    const int32_t requestedWidth = *width, requestedHeight = *height;
    if ((b - a).Length() <= 0.0)
        return nullptr; // no segment, no side view
    int32_t clientWidth = 0, clientHeight = 0;
    if (!EnterCaptureContext("CaptureProfile", clientWidth, clientHeight))
        return nullptr;
    ViewLayout &layout = m_window.Layout();
    ViewScene &scene = m_window.Scene();
    m_tiling.profile = true;
    m_sceneCaptureRunning = true;
    glDisable(GL_FOG);

    // Sides above 2048 become 2048 and those below 5 become 4; the rest are rounded down to a
    // multiple of 4, so 1001 gives 1000.
    auto side = [](int32_t s) {
        s = s >= kProfileMaxSide + 1 ? kProfileMaxSide : (s < 5 ? 4 : s);
        return RoundDownTo4(s);
    };
    const int32_t w = side(requestedWidth), h = side(requestedHeight);
    double n = std::max(zNear, layout.Near());
    const double f = std::min(zFar, layout.Far());
    if (f < n)
        n = layout.Near();
    m_captureBuffer.resize(BgrBytes(w, h));

    // The midpoint of the straight chord lies below the curved surface, so only its direction is
    // used; the altitude comes from the two ends.
    const kmt::Vector3D middle = (a + b) * 0.5;
    kmt::Vector3D up = Unit(middle);
    const kmt::Vector3D d = Unit(b - a);
    const kmt::Vector3D sideways = Unit(d ^ up);
    // With a to b along x and up along z, the view direction is -y and right is -x. End b
    // therefore appears at the left of the picture and a at the right.
    const kmt::Vector3D right = Unit(sideways ^ up);
    up = Unit(right ^ sideways);
    // The lower end decides: ends at 100 and 300 with an offset of -50 put the bottom edge at 50.
    double altitude = std::min(a.Length(), b.Length()) - kEarthRadius + heightOffset;
    // Without support for views below the surface, the eye is kept just above the sphere.
    if (!TerrainViewer_Camera::m_bSupportUnderGround && altitude < 0.01)
        altitude = 0.01;
    const CameraPose camera = scene.GetCameraPose();
    CameraPose pose = camera;
    pose.eye = Unit(middle) * (kEarthRadius + altitude);
    pose.forward = sideways;
    pose.up = up;
    pose.right = right;
    PublishEyePosition(pose.eye);

    const double length = (b - a).Length();
    m_tiling.kind = 0;
    m_tiling.fullLeft = -length / 2.0;
    m_tiling.fullRight = length / 2.0;
    // The eye sits on the bottom edge, so the picture extends upwards only.
    m_tiling.fullBottom = 0.0;
    // Keeps one scale in both directions: a segment of 4000 at 2000 x 500 pixels gives a height of
    // 1000, which is 2 units a pixel each way.
    m_tiling.fullTop = length * h / w;
    RenderTiled(m_captureBuffer.data(), w, h, pose, n, 2.0 * f);

    m_tiling.profile = false;
    m_sceneCaptureRunning = false;
    LeaveCaptureContext();
    return FinishResampled(w, h, requestedWidth, requestedHeight, width, height);
}

// Prepares the texture and buffer that serve all frames of a recording. The locks are released on
// return, but the window keeps the rounded size until EndRecordCapture(). A client area that is
// too small reports 0 x 0 and starts nothing.
void WindowCapture::BeginRecordCapture(int32_t *width, int32_t *height) {
    platform::CriticalSection &lock = m_window.GLLock();
    lock.Enter();
    platform::gl::DriverLock::Enter();
    // Unlike the single captures, recording draws in the render context, so its texture is created
    // there.
    m_window.MakeRenderContextCurrent();
    FreeBuffer();
    int32_t clientWidth = 0, clientHeight = 0;
    m_window.GetSizeFields(clientWidth, clientHeight);
    if (clientWidth < kCaptureMinSide || clientHeight < kCaptureMinSide) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        platform::gl::DriverLock::Leave();
        lock.Leave();
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    m_bRecording = true;
    int32_t w = RoundDownTo4(clientWidth), h = RoundDownTo4(clientHeight);
    // Kept before the size fields are overwritten below, so that EndRecordCapture() can restore
    // the unrounded size.
    m_savedWidth = clientWidth;
    m_savedHeight = clientHeight;
    const bool npot = m_window.NpotTextures();
    FitTextureSide(npot, w, m_recordTextureWidth);
    FitTextureSide(npot, h, m_recordTextureHeight);
    m_recordWidth = w;
    m_recordHeight = h;
    m_captureBuffer.resize(BgrBytes(w, h));
    m_window.SetSizeFields(w, h);
    // The name is stored in the field that matches the kind of texture; ReleaseGL() deletes
    // whichever is set.
    const GLuint texture =
        MakeTexture(m_recordTextureWidth, m_recordTextureHeight, GL_LINEAR, GL_CLAMP_TO_EDGE);
    (npot ? m_captureTexture : m_captureTexturePot) = texture;
    m_captureTarget.SetTarget(texture, m_recordTextureWidth, m_recordTextureHeight);
    if (width)
        *width = w;
    if (height)
        *height = h;
    platform::gl::DriverLock::Leave();
    lock.Leave();
}

// Takes no lock and makes no context current, so the caller must already have the render context
// current. Each call overwrites the same buffer, so a frame must be used or copied before the next
// one.
uint8_t *WindowCapture::CaptureRouteFrame(int32_t *width, int32_t *height) {
    if (!m_bRecording)
        return nullptr;
    if (width)
        *width = m_recordWidth;
    if (height)
        *height = m_recordHeight;
    // Stays on between frames; only EndRecordCapture() lifts it, so a recording that was begun has
    // to be ended.
    m_window.SetSceneSuspended(true);
    ViewLayout &layout = m_window.Layout();
    ViewScene &scene = m_window.Scene();
    layout.SetClientSize(m_recordWidth, m_recordHeight);
    layout.SetCameras(scene.GetCameraPose(), m_window.InteractionMode());
    scene.WaterPrepass();
    m_captureTarget.Begin();
    glViewport(0, 0, m_recordWidth, m_recordHeight);
    bool changed = true;
    // Draws all views of the layout, not just view 0 as CaptureScreen does.
    layout.DrawViews(&changed);
    m_captureTarget.End();
    const GLenum error = glGetError();
    // An error is only logged here and the frame is still returned, so one bad frame does not stop
    // the recording.
    if (error != GL_NO_ERROR && error != GL_INVALID_ENUM)
        g_reportLog.InfoA("detected OpenGL error record route after RTT: '%s'.",
                          reinterpret_cast<const char *>(gluErrorString(error)));
    ReadTextureBgr(m_captureTarget.Texture(), m_recordTextureWidth, m_recordTextureHeight,
                   m_captureBuffer.data(), m_recordWidth, m_recordHeight);
    glBindTexture(GL_TEXTURE_2D, 0);
    return m_captureBuffer.data();
}

// Does nothing without a running recording, so a second call is harmless. Frame pointers handed
// out earlier become invalid here.
void WindowCapture::EndRecordCapture() {
    if (!m_bRecording)
        return;
    platform::CriticalSection &lock = m_window.GLLock();
    lock.Enter();
    platform::gl::DriverLock driver;
    ReleaseGL();
    FreeBuffer();
    m_window.SetSceneSuspended(false);
    m_window.SetSizeFields(m_savedWidth, m_savedHeight);
    m_bRecording = false;
    lock.Leave();
}

// Deleting needs a current context that owns the textures. The names are reset to 0 afterwards, so
// a repeated call does not delete them twice.
void WindowCapture::ReleaseGL() {
    if (m_captureTexture)
        glDeleteTextures(1, &m_captureTexture);
    if (m_captureTexturePot)
        glDeleteTextures(1, &m_captureTexturePot);
    m_captureTexture = m_captureTexturePot = 0;
    m_captureTarget.Release();
}
