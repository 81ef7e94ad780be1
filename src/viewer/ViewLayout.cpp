/*
 * Divides a window into up to four views and takes them through each frame: SetCameras gives the
 * views their pose, clip range and fog, a cull fills each view's render queues, and DrawViews
 * draws those queues in mono or stereo. The layout mode decides the viewports and how many views
 * take part. CullViewsAhead can do the cull before the drawing, and its result is what DrawViews
 * expects as culledAhead. Most entry points hold m_lock throughout and call one another while
 * holding it, so the lock must let its own thread enter again.
 */
#include "viewer/ViewLayout.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "scene/CInformationTree.h"
#include "scene/CullLock.h"
#include "scenelayer/SceneEntityScheduling.h"
#include "viewer/RenderSettings.h"
#include "viewer/ViewScene.h"
#include "viewer/ViewerGlobals.h"

// Borrowed pointer into some layout's m_views. It is dropped when the layout mode changes and when
// the layout that owns the view is destroyed, so it does not outlive its view.
RenderView *g_inputView = nullptr;
RenderSettings g_renderSettings;

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr uint8_t kWalkingMode = 13;
constexpr uint8_t kInsetMode = 5;
constexpr uint8_t kOrthoMode = 6;
constexpr uint8_t kInsetViewMask = 255;

// Length of the tangent from the eye to the sphere: 1000 m up gives about 112.9 km. The absolute
// value keeps the root real for an eye below the sphere's radius.
double HorizonDistance(const kmt::Vector3D &eye) {
    return std::sqrt(std::fabs(eye.LengthSquared() - kEarthRadius * kEarthRadius));
}

// A far distance proportional to the near one, no further than just past the
// horizon, but never below 10 km.
double LimitFar(double far, const kmt::Vector3D &eye) {
    far = std::min(far, 1.1 * HorizonDistance(eye));
    return std::max(far, 10000.0);
}

// Chooses a buffer of the window's own framebuffer; draws into a capture's
// frame-buffer object, or into a single-buffered or stereo-less surface,
// keep their target.
void SelectDrawBuffer(GLenum buffer) {
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    // GL_BACK and its left and right halves name buffers of a window surface; selecting one while
    // a frame-buffer object is bound is a GL error.
    if (framebuffer != 0)
        return;
    GLboolean doubleBuffered = GL_FALSE, stereo = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glGetBooleanv(GL_STEREO, &stereo);
    if (!doubleBuffered || (buffer != GL_BACK && !stereo))
        return;
    glDrawBuffer(buffer);
}

} // namespace

ViewLayout::ViewLayout() : m_passView(&m_views[0]) {
    // One bit per view, so that a mask can name several views at once.
    const uint8_t masks[kViewCount] = {1, 2, 4, 8};
    for (int i = 0; i < kViewCount; ++i)
        m_views[i].SetViewMask(masks[i]);
}

ViewLayout::~ViewLayout() {
    // Each view leaves the frame values of this thread as it is destroyed.
    if (g_inputView && g_inputView >= &m_views[0] && g_inputView <= &m_views[kViewCount - 1])
        g_inputView = nullptr;
}

void ViewLayout::SetSceneWindow(ISceneWindow *window) {
    ScopedLock lock(&m_lock);
    for (RenderView &view : m_views)
        view.GetCullVisitor().SetSceneWindow(window);
}

void ViewLayout::Init(ViewScene *scene, uint8_t mode, int32_t width, int32_t height) {
    ScopedLock lock(&m_lock);
    m_scene = scene;
    // An unknown mode falls back to 0 here, while SetLayoutMode keeps the current one. The
    // viewports are not laid out yet; SetClientSize or SetLayoutMode does that.
    m_mode = mode < kModeCount ? mode : 0;
    m_width = width;
    m_height = height;
    m_halfWidth = width >> 1;
    m_halfHeight = height >> 1;
}

void ViewLayout::SetClientSize(int32_t width, int32_t height) {
    ScopedLock lock(&m_lock);
    // A minimised window reports a size of zero. Ignoring tiny sizes keeps the last usable layout
    // and avoids empty viewports.
    if (width <= 10 || height <= 10)
        return;
    m_width = width;
    m_height = height;
    m_halfWidth = width >> 1;
    m_halfHeight = height >> 1;
    ApplyViewports();
}

void ViewLayout::ApplyViewports() {
    // Viewports count from the bottom left, so view 0 of a stacked layout starts at hh to be on
    // top. The remainders h - hh and w - hw take up an odd pixel: a height of 601 splits into 300
    // below and 301 above.
    const int32_t w = m_width, h = m_height, hw = m_halfWidth, hh = m_halfHeight;
    switch (m_mode) {
    case 1:
        m_views[0].SetViewport(0, hh, w, h - hh);
        m_views[1].SetViewport(0, 0, w, hh);
        break;
    case 2:
        m_views[0].SetViewport(0, 0, hw, h);
        m_views[1].SetViewport(hw, 0, w - hw, h);
        break;
    case 3: {
        // The factors lie slightly above one and two thirds, so that truncation does not lose a
        // pixel on exact multiples: a width of 1200 gives 400 and 800.
        const int32_t t = int32_t(w * 0.333334);
        const int32_t u = int32_t(w * 0.666667);
        m_views[0].SetViewport(0, 0, t, h);
        m_views[1].SetViewport(t, 0, t, h);
        m_views[2].SetViewport(u, 0, t, h);
        break;
    }
    case 4:
        m_views[0].SetViewport(0, hh, hw, h - hh);
        m_views[1].SetViewport(hw, hh, w - hw, h - hh);
        m_views[2].SetViewport(0, 0, hw, hh);
        m_views[3].SetViewport(hw, 0, w - hw, hh);
        break;
    default: // 0, 5 (the inset keeps its pixel rectangle), 6
        m_views[0].SetViewport(0, 0, w, h);
        break;
    }
    for (RenderView &view : m_views)
        view.windowHeight = h;
}

void ViewLayout::SetLayoutMode(uint8_t mode) {
    ScopedLock lock(&m_lock);
    if (mode < kModeCount)
        m_mode = mode;
    // Texts that joined a view's pass under the old layout join again.
    for (RenderView &view : m_views)
        view.textPass.Reset();
    // The frame sets the viewports again each frame; doing it here too keeps
    // ViewAt and the captures right until then.
    ApplyViewports();
    // The mode must already be stored at this point, since SetInsetRect moves the viewport only in
    // inset mode. Leaving that mode has to give view 1 its single bit back.
    if (m_mode == kInsetMode) {
        m_views[1].SetViewMask(kInsetViewMask);
        SetInsetRect(m_inset[0], m_inset[1], m_inset[2], m_inset[3]);
    } else {
        m_views[1].SetViewMask(2);
    }
    m_views[0].projectionKind =
        m_mode == kOrthoMode ? RenderView::kOrthographic : RenderView::kPerspective;
    m_views[1].projectionKind = RenderView::kPerspective;
    g_inputView = nullptr;
}

void ViewLayout::SetInsetRect(float x, float y, float w, float h) {
    ScopedLock lock(&m_lock);
    // The fractions are stored in every mode, so a rectangle set beforehand takes effect when the
    // inset mode is entered. On a window 1600 wide, a width of 0.25 becomes 400 pixels; a result
    // of one pixel or less keeps the previous viewport.
    m_inset[0] = x;
    m_inset[1] = y;
    m_inset[2] = w;
    m_inset[3] = h;
    if (m_mode != kInsetMode)
        return;
    const int32_t pw = int32_t(w * m_width);
    const int32_t ph = int32_t(h * m_height);
    if (pw > 1 && ph > 1)
        m_views[1].SetViewport(int32_t(x * m_width), int32_t(y * m_height), pw, ph);
}

void ViewLayout::SetFovY(double degrees) {
    ScopedLock lock(&m_lock);
    m_fovY = degrees;
    for (RenderView &v : m_views)
        v.fovY = degrees;
}

void ViewLayout::SetNear(double zNear) {
    ScopedLock lock(&m_lock);
    m_near = zNear;
}

void ViewLayout::SetCameras(const CameraPose &pose, uint8_t interactionMode) {
    ScopedLock lock(&m_lock);
    const double a = pose.altitude;
    const double g = pose.heightAboveGround;
    double fogDistance;
    if (interactionMode == kWalkingMode) {
        fogDistance = LimitFar(m_near * 10000.0, pose.eye);
        m_near = 0.5;
        m_far = 100000.0;
    } else if (m_mode == kOrthoMode) {
        fogDistance = m_far;
        m_near = 0.01;
        m_far = 10000.0;
    } else {
        if (g_renderSettings.autoClipRange) {
            // The near plane follows the smaller of the two heights. At 1000 m for both it is 50
            // m, and the far plane is 500 km cut to about 124 km by the horizon; at 10 m for both
            // the limits give 1 m and 10 km.
            if (a > 0.0 && g > 0.0) {
                m_near = std::max(1.0, 0.05 * std::min(a, g));
                m_far = LimitFar(m_near * 10000.0, pose.eye);
            } else if (g > 0.0 && a < 0.0) {
                // The eye is above the ground but below the sphere, as over a deep depression,
                // where a negative altitude cannot scale the range.
                m_near = 1.0;
                m_far = 10000.0;
            } else {
                m_near = 1.0;
                m_far = 20000.0;
            }
        } else {
            m_near = g_renderSettings.fixedNear;
            m_far = g_renderSettings.fixedFar;
        }
        fogDistance = m_far;
    }
    ApplyFog(pose, fogDistance);

    // Pose and render origin are set before SetupModelview so that the matrix is built from the
    // new values. The range of view 0 is also kept as the main one, which the inset's own near
    // distance must not replace.
    auto place = [this](RenderView &v, const CameraPose &p, double n, double f) {
        v.SetPose(p);
        v.monoPose = p;
        v.SetRenderOrigin(p.eye);
        v.zNear = n;
        v.zFar = f;
        v.SetupModelview();
        if (&v == &m_views[0]) {
            m_mainNear = n;
            m_mainFar = f;
        }
    };
    if (m_mode == kInsetMode) {
        place(m_views[0], pose, m_near, m_far);
        if (m_scene) {
            // The scene has to move its sub-view camera first; the pose read on the next line
            // results from it.
            m_scene->UpdateSubViewCamera(pose);
            place(m_views[1], m_scene->GetSubViewPose(), 0.2, m_far);
        }
        return;
    }
    for (int i = 0; i < ActiveViewCount(); ++i)
        place(m_views[i], pose, m_near, m_far);
}

void ViewLayout::ApplyFog(const CameraPose &pose, double d) {
    // s falls from 1 at altitude 0 to 0 at 50 km, above which fog is off. Over ground, fog spans
    // 0.02 d to 0.3 d at altitude 0 and 0.22 d to 0.5 d at 10 km, so it recedes as the camera
    // climbs.
    const float s = 1.0f - float(pose.altitude * 0.00002);
    if (s < 0.0f || m_mode == kOrthoMode) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    const double g = pose.heightAboveGround;
    if (g >= 0.0) {
        const GLfloat colour[4] = {0.7f, 0.7f, 0.8f, 0.7f};
        glFogfv(GL_FOG_COLOR, colour);
        glFogf(GL_FOG_START, float((1.02 - s) * d));
        glFogf(GL_FOG_END, float((1.3 - s) * d));
    } else { // below the terrain surface
        const GLfloat colour[4] = {0.314f, 0.353f, 0.392f, 0.7f};
        glFogfv(GL_FOG_COLOR, colour);
        // g is negative here, so fog draws nearer with depth: 1000 m under the surface it runs
        // from 0.65 d to 1.05 d.
        glFogf(GL_FOG_START, float((g * 0.00005 + 0.7) * d));
        glFogf(GL_FOG_END, float((g * 0.00005 + 1.1) * d));
    }
}

void ViewLayout::ClearColour(float rgba[4]) const {
    const bool blue = m_mode == kOrthoMode;
    rgba[0] = blue ? 0.35f : 0.0f;
    rgba[1] = blue ? 0.53f : 0.0f;
    rgba[2] = blue ? 0.8f : 0.0f;
    rgba[3] = 1.0f;
}

void ViewLayout::CullView(RenderView &view) {
    // Names the view being culled for code that is not handed it, so it must be set before the
    // visitor starts walking.
    g_cullingView() = &view;
    CullVisitor &visitor = view.GetCullVisitor();
    visitor.Reset();
    {
        // No object is reclaimed while the pass visits and stamps objects.
        // The tree walk takes the scene lock itself, inside this one.
        ScopedLock cullLock(&CullLock());
        // The cull lock is the outer one and the scene lock the inner. Code that needs both has to
        // take them in this order, or two threads could block each other.
        CInformationTree::AcceptVisitor(visitor, CInformationTree::GetRootID());
        // Still inside the cull lock: the models stamped here are not
        // evicted before the queues are drawn.
        ScheduleSceneEntities(g_frameNumber().load(), visitor);
    }
    // Sorting works on this view's own queues, so the cull lock is already released for it.
    visitor.SortRenderQueues();
}

void ViewLayout::CullAllViews() {
    ScopedLock lock(&m_lock);
    g_cullingView() = &m_views[0];
    if (m_scene)
        m_scene->BeginRequestFrame();
    for (int i = 0; i < ActiveViewCount(); ++i)
        CullView(m_views[i]);
    if (m_scene)
        m_scene->EndRequestFrame();
}

// Takes no lock itself; its callers hold m_lock. With a moving camera frame 7 returns early and
// frame 8 culls, while with a resting camera both cull.
void ViewLayout::CullIfDue(bool cameraChanged) {
    // While the camera keeps moving, odd frames draw with the queues of the
    // previous frame.
    g_cullingView() = &m_views[0];
    if ((g_frameNumber() % 2) != 0 && cameraChanged)
        return;
    if (m_scene)
        m_scene->BeginRequestFrame();
    for (int i = 0; i < ActiveViewCount(); ++i)
        CullView(m_views[i]);
    if (m_scene)
        m_scene->EndRequestFrame();
}

void ViewLayout::RunViewPrepasses() {
    if (!m_scene || !m_scene->IsReflectionOn())
        return;
    const bool multisample = g_hardwareAntialiasMode != 0;
    if (multisample)
        glDisable(GL_MULTISAMPLE);
    for (int i = 0; i < ActiveViewCount(); ++i) {
        // The prepass is not told which view it serves, so the current view and m_passView are
        // both switched before each call.
        SetCurrentView(&m_views[i]);
        m_passView = &m_views[i];
        m_scene->ViewPrepass();
    }
    if (multisample)
        glEnable(GL_MULTISAMPLE);
}

bool ViewLayout::CullViewsAhead(bool cameraChanged) {
    ScopedLock lock(&m_lock);
    // Stereo culls only after DrawViewsStereo has set the eye positions, so nothing can be
    // prepared here. False makes the drawing do its own cull.
    if (g_renderSettings.stereoEnabled)
        return false;
    CullIfDue(cameraChanged);
    return true;
}

void ViewLayout::DrawViews(bool *cameraChanged, bool culledAhead) {
    ScopedLock lock(&m_lock);
    if (g_renderSettings.stereoEnabled)
        DrawViewsStereo(cameraChanged);
    else
        DrawViewsMono(cameraChanged, culledAhead);
}

void ViewLayout::DrawInsetBackground(const RenderView &inset) const {
    const int32_t x = inset.viewport[0], y = inset.viewport[1];
    const int32_t w = inset.viewport[2], h = inset.viewport[3];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Maps one unit to one pixel of the inset's viewport, which the caller must have applied, so
    // the corners below are window pixels. The quad stays one pixel inside, leaving a thin rim of
    // the main view around it.
    glOrtho(x, x + w, y, y + h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The main view's depths would hide the inset's scene. The clear is not limited to the
    // viewport, so the main view must be finished by now.
    glClear(GL_DEPTH_BUFFER_BIT);
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2i(x + 1, y + 1);
    glVertex2i(x + w - 1, y + 1);
    glVertex2i(x + w - 1, y + h - 1);
    glVertex2i(x + 1, y + h - 1);
    glEnd();
    if (depthTest)
        glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void ViewLayout::DrawViewsMono(bool *cameraChanged, bool culledAhead) {
    // Stereo is a property of the pixel format, not a GL capability that can
    // be switched; mono drawing just targets the back buffer.
    if (!culledAhead)
        CullIfDue(cameraChanged && *cameraChanged);
    RunViewPrepasses();
    float clear[4];
    ClearColour(clear);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SelectDrawBuffer(GL_BACK);
    if (m_mode == kInsetMode) {
        m_views[0].Apply();
        if (m_scene)
            m_scene->RenderViewFrame(cameraChanged);
        m_views[1].Apply();
        DrawInsetBackground(m_views[1]);
        if (m_scene)
            m_scene->DrawSubView();
        return;
    }
    for (int i = 0; i < ActiveViewCount(); ++i) {
        m_views[i].Apply();
        if (m_scene)
            m_scene->RenderViewFrame(cameraChanged);
        // Borders set views apart; a layout of one view (modes 0 and 6) has
        // none, so its picture is the scene edge to edge.
        if (ActiveViewCount() > 1)
            m_views[i].DrawBorder();
    }
    if (ActiveViewCount() > 1)
        DrawSplitters();
}

void ViewLayout::DrawViewsStereo(bool *cameraChanged) {
    const int n = ActiveViewCount();
    const int32_t depth = g_renderSettings.stereoDepth;
    const bool quadBuffered = g_stereoMode == 1;
    // The left eye is set before the cull, and the queues filled from it serve both eyes; there is
    // no second cull for the right one.
    for (int i = 0; i < n; ++i) {
        m_views[i].savedProjectionKind = m_views[i].projectionKind;
        m_views[i].projectionKind = RenderView::kFrustum;
        m_views[i].SetLeftEye(depth);
    }
    CullIfDue(cameraChanged && *cameraChanged);
    RunViewPrepasses();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!quadBuffered) {
        SelectDrawBuffer(GL_BACK);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Without separate eye buffers the left eye writes red only and the right eye green and
        // blue, which gives a picture for red-cyan glasses.
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    } else {
        SelectDrawBuffer(GL_BACK_LEFT);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    bool forced = true;
    for (int i = 0; i < n; ++i) {
        m_views[i].Apply();
        // The scene gets a pointer it can write through, so the flag is raised again for each view
        // and neither eye is drawn as if the camera had not changed.
        forced = true;
        if (m_scene)
            m_scene->RenderViewFrame(&forced);
    }
    if (!quadBuffered) {
        // Only depth is cleared between the eyes, because both share one colour buffer and the
        // left eye's picture must remain.
        glClear(GL_DEPTH_BUFFER_BIT);
        glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        SelectDrawBuffer(GL_BACK_RIGHT);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (int i = 0; i < n; ++i)
        m_views[i].SetRightEye(depth);
    for (int i = 0; i < n; ++i) {
        m_views[i].Apply();
        forced = true;
        if (m_scene)
            m_scene->RenderViewFrame(&forced);
        // The saved projection may return only now, after the second Apply, since both eye passes
        // need the frustum kind.
        m_views[i].projectionKind = m_views[i].savedProjectionKind;
    }
    // Clearing obeys the colour mask; with red still masked, the next frame's clear would leave
    // the old red in place.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    SelectDrawBuffer(GL_BACK);
}

// Takes no lock, unlike ResetCullVisitorsLocked, so a caller must make sure that no cull or draw
// is using the queues.
void ViewLayout::ResetCullVisitors() {
    for (RenderView &v : m_views)
        v.GetCullVisitor().Reset();
}

void ViewLayout::ResetCullVisitorsLocked() {
    ScopedLock lock(&m_lock);
    ResetCullVisitors();
}

void ViewLayout::Clear() {
    ResetCullVisitors();
}

RenderView *ViewLayout::ViewAt(int32_t x, int32_t y) {
    ScopedLock lock(&m_lock);
    // Window rows count downwards and viewport rows upwards: in a window 600 high, y = 100 becomes
    // 500. Later views are tried first, so one lying over view 0 is found before it, and a point
    // in no view falls to view 0.
    const int32_t glY = m_height - y;
    for (int i = ActiveViewCount() - 1; i >= 0; --i)
        if (m_views[i].ContainsPoint(x, glY))
            return &m_views[i];
    return &m_views[0];
}

bool ViewLayout::UnProjectAt(int32_t x, int32_t y, kmt::Vector3D &world) {
    ScopedLock lock(&m_lock);
    // ViewAt takes the window's y and flips it itself, while UnProject needs the flipped value.
    return ViewAt(x, y)->UnProject(x, m_height - y, world);
}

bool ViewLayout::ProjectToWindow(const kmt::Vector3D &world, int32_t &x, int32_t &y,
                                 int viewIndex) {
    ScopedLock lock(&m_lock);
    if (viewIndex < 0 || viewIndex >= kViewCount)
        return false;
    int32_t px, py;
    if (!m_views[viewIndex].Project(world, px, py))
        return false;
    // The outputs are written only after a successful projection, with y turned back to count from
    // the top.
    x = px;
    y = m_height - py;
    return true;
}

void ViewLayout::DrawSplitters() const {
    if (m_mode < 1 || m_mode > 4)
        return;
    const double w = m_width, h = m_height;
    // The attribute stack restores the viewport, line state and matrix mode but not the matrices,
    // which is why both are pushed and popped separately. The viewport must cover the whole
    // window, as the last view drawn has left its own.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
    glViewport(0, 0, m_width, m_height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    auto line = [](double x0, double y0, double x1, double y1) {
        glVertex3d(x0, y0, -0.1);
        glVertex3d(x1, y1, -0.1);
    };
    if (m_mode == 1 || m_mode == 4)
        line(0.0, m_halfHeight, w, m_halfHeight);
    if (m_mode == 2 || m_mode == 4)
        line(m_halfWidth, 0.0, m_halfWidth, h);
    if (m_mode == 3) {
        line(w * 0.333333, 0.0, w * 0.333333, h);
        line(w * 0.666665, 0.0, w * 0.666665, h);
    }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}
