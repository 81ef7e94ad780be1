/*
 * Turns a camera pose and projection settings into the matrices, frustum planes and GL state of
 * one view. SetupModelview derives `modelview`, `projection` and the planes from the pose; Apply
 * then loads them into GL and makes the view current, so it has to run after it. The model-view
 * holds a rotation without a translation: positions are relative to m_renderOrigin, which Project
 * subtracts and the unprojecting methods add back. The stereo eyes are variants of monoPose that
 * go through the same set-up.
 */
#include "viewer/RenderView.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "viewer/ViewScene.h"

namespace {
// A depth rather than a flag, so that the end of a nested scope does not end the outer one;
// thread_local keeps one thread's scopes from showing on another.
thread_local int t_drawingDepth = 0;
} // namespace

DrawingThreadScope::DrawingThreadScope() {
    ++t_drawingDepth;
}

DrawingThreadScope::~DrawingThreadScope() {
    --t_drawingDepth;
}

bool IsDrawingThread() {
    return t_drawingDepth > 0;
}

void CopyViewMatrix(const double matrix[16]) {
    std::memcpy(CurrentFrame().viewProjection, matrix, sizeof CurrentFrame().viewProjection);
}

const double *ViewProjectionMatrix() {
    return CurrentFrame().viewProjection;
}

RenderView::RenderView() = default;

// Clears the frame context's pointers to this view, which would otherwise dangle.
RenderView::~RenderView() {
    FrameContext &frame = CurrentFrame();
    if (frame.currentView == this)
        frame.currentView = nullptr;
    if (frame.cullingView == this)
        frame.cullingView = nullptr;
}

// A width or height under 2 is ignored and the previous viewport and aspect stay, which also keeps
// the division away from zero.
void RenderView::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width < 2 || height < 2)
        return;
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    aspect = double(width) / height;
}

// The comparisons are strict, so the border is outside: with x = 0 and width 100, columns 1 to 99
// count.
bool RenderView::ContainsPoint(int32_t x, int32_t y) const {
    return x > viewport[0] && x < viewport[0] + viewport[2] && y > viewport[1] &&
           y < viewport[1] + viewport[3];
}

void RenderView::SetPose(const CameraPose &p) {
    pose = p;
}

// Multiplies onto the current matrix, so the caller selects the projection stack and loads the
// identity first. An unknown kind leaves the matrix unchanged.
void RenderView::ApplyProjection() const {
    switch (projectionKind) {
    case kPerspective:
        gluPerspective(fovY, aspect, zNear, zFar);
        break;
    case kOrthographic:
        glOrtho(left, right, bottom, top, zNear, zFar);
        break;
    case kFrustum:
        glFrustum(left, right, bottom, top, zNear, zFar);
        break;
    default:
        break;
    }
}

void RenderView::LoadModelview() const {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(modelview);
}

void RenderView::Apply() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    ApplyProjection();
    LoadModelview();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    SetCurrentView(this);
    CopyViewMatrix(projection);
}

// The rows are right, up and minus forward, because GL looks down negative z: with orthonormal
// axes, a point 10 units ahead of the render origin lands at (0, 0, -10). The projection is built
// on a pushed GL matrix and read back, so a GL context must be current; the stack and the matrix
// mode are restored.
void RenderView::SetupModelview() {
    const CameraPose &p = pose;
    const double m[16] = {p.right.x, p.up.x, -p.forward.x, 0.0, //
                          p.right.y, p.up.y, -p.forward.y, 0.0, //
                          p.right.z, p.up.z, -p.forward.z, 0.0, //
                          0.0,       0.0,    0.0,          1.0};
    std::memcpy(modelview, m, sizeof modelview);
    for (int i = 0; i < 16; ++i)
        modelviewF[i] = m_viewMatrix[i] = float(m[i]);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    ApplyProjection();
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glPopMatrix();
    glMatrixMode(GLenum(mode));
    ComputeFrustumPlanes();
}

// Unlike SetupModelview, leaves the new projection loaded in GL and ends in model-view mode. The
// planes are computed with the stored `modelview`, which should therefore be set first.
void RenderView::SetFrustum(double l, double r, double b, double t, double n, double f,
                            bool orthographic) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (orthographic)
        glOrtho(l, r, b, t, n, f);
    else
        glFrustum(l, r, b, t, n, f);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_MODELVIEW);
    ComputeFrustumPlanes();
}

void RenderView::ComputeFrustumPlanes() {
    // M = projection x model-view, both in GL column order; row i of M is
    // (M[i], M[4 + i], M[8 + i], M[12 + i]).
    double mvp[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += projection[k * 4 + r] * modelview[c * 4 + k];
            mvp[c * 4 + r] = s;
        }
    auto row = [&](int r, int i) { return mvp[i * 4 + r]; };
    // right, left, bottom, top, near, far
    const int rowIndex[6] = {0, 0, 1, 1, 2, 2};
    // A point is inside when -w <= x <= w, and likewise for y and z. Plane 0 (right) is row 3
    // minus row 0, that is w - x >= 0, so the planes are non-negative on the inner side.
    const double sign[6] = {-1.0, 1.0, 1.0, -1.0, 1.0, -1.0};
    for (int p = 0; p < 6; ++p) {
        double plane[4];
        for (int i = 0; i < 4; ++i)
            plane[i] = row(3, i) + sign[p] * row(rowIndex[p], i);
        // Dividing the offset along with the normal makes the plane's value at a point a signed
        // distance. A zero normal is kept as it is to avoid dividing by zero.
        const double length =
            std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        for (int i = 0; i < 4; ++i)
            m_frustumPlanes[p][i] = length > 0.0 ? plane[i] / length : plane[i];
    }
}

bool RenderView::Project(const kmt::Vector3D &world, int32_t &x, int32_t &y) const {
    const kmt::Vector3D local = world - m_renderOrigin;
    double wx, wy, wz;
    if (gluProject(local.x, local.y, local.z, modelview, projection, viewport, &wx, &wy, &wz) !=
        GL_TRUE)
        return false;
    // Truncated towards zero, 12.9 to 12, with y counted from the bottom as GL does. On failure x
    // and y are left untouched.
    x = int32_t(wx);
    y = int32_t(wy);
    return true;
}

bool RenderView::UnProject(int32_t x, int32_t y, kmt::Vector3D &world) const {
    return UnProjectAtDepth(x, y, 1.0, world);
}

bool RenderView::UnProjectAtDepth(int32_t x, int32_t y, double depth,
                                  kmt::Vector3D &world) const {
    double ox, oy, oz;
    if (gluUnProject(x, y, depth, modelview, projection, viewport, &ox, &oy, &oz) != GL_TRUE)
        return false;
    world = kmt::Vector3D(ox, oy, oz) + m_renderOrigin;
    return true;
}

void RenderView::GetViewport(int32_t out[4]) const {
    for (int i = 0; i < 4; ++i)
        out[i] = viewport[i];
}

// Starts from monoPose so that eye offsets do not add up from frame to frame. `top` and `bottom`
// must be set beforehand, since SetupModelview reads the bounds for the kinds that use them.
void RenderView::SetEye(const kmt::Vector3D &eye, double frustumLeft, double frustumRight) {
    pose = monoPose;
    pose.eye = eye;
    left = frustumLeft;
    right = frustumRight;
    m_renderOrigin = eye;
    SetupModelview();
}

// Moves the eye left by s and skews the frustum right by a. With fovY 90, zNear 1, height 100 and
// 10 percent, t = 1, c = 100, s = 10 and a = 0.05. Taking at least zNear for c keeps the division
// valid at or below ground level.
void RenderView::SetLeftEye(int32_t depthPercent) {
    const double t = std::tan(fovY * M_PI / 360.0);
    const double c = std::max(monoPose.heightAboveGround, zNear);
    top = zNear * t;
    bottom = -zNear * t;
    const double s = depthPercent / 100.0 * t * c;
    const double a = zNear * (s / 2.0) / c;
    SetEye(monoPose.eye - monoPose.right * s, a - aspect * top, a + aspect * top);
}

// The mirror image of SetLeftEye: same s and a, with opposite signs.
void RenderView::SetRightEye(int32_t depthPercent) {
    const double t = std::tan(fovY * M_PI / 360.0);
    const double c = std::max(monoPose.heightAboveGround, zNear);
    top = zNear * t;
    bottom = -zNear * t;
    const double s = depthPercent / 100.0 * t * c;
    const double a = zNear * (s / 2.0) / c;
    SetEye(monoPose.eye + monoPose.right * s, -aspect * top - a, aspect * top - a);
}

// Draws in the viewport's own pixels, inset by 1.5 so that the line is not cut at the edge. The
// attribute push covers the viewport and the matrix mode but not the matrices, hence the separate
// pushes and pops.
void RenderView::DrawBorder() const {
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT | GL_CURRENT_BIT |
                 GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const double w = viewport[2], h = viewport[3];
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLineWidth(0.1f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2d(1.5, 1.5);
    glVertex2d(w - 1.5, 1.5);
    glVertex2d(w - 1.5, h - 1.5);
    glVertex2d(1.5, h - 1.5);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}
