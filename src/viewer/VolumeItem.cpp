/*
 * Builds closed prisms from triangles and counts them in the stencil buffer with fixed-function
 * OpenGL. ForEachTriangle moves corners into the frame of an origin and drops degenerate
 * triangles, AppendPrism writes the prism's faces, and DrawItems places them relative to the eye.
 * CountDepthFail runs a drawing callback so that the count tells whether the visible surface lies
 * inside a prism.
 */
#include "viewer/VolumeItem.h"

#include <GL/glew.h>

#include <cmath>

#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

constexpr double kShortestEdge = 0.0001;
// Edges within about 0.08 degrees of one line span too little area for a usable normal.
constexpr double kParallel = 0.999999;

} // namespace

namespace VolumeGeometry {

void ForEachTriangle(const float *vertices, uint32_t vertexCount, const kmt::Matrix4D &transform,
                     const Vector3D &origin,
                     const std::function<void(const Vector3D (&)[3])> &triangle) {
    if (vertices == nullptr)
        return;
    // Leftover vertices are ignored: 8 vertices give two triangles.
    for (uint32_t i = 0; i + 2 < vertexCount; i += 3) {
        Vector3D t[3];
        for (int k = 0; k < 3; ++k) {
            const float *v = vertices + 3 * (i + k);
            t[k] = transform.TransformPoint(Vector3D(v[0], v[1], v[2])) - origin;
        }
        Vector3D e1 = t[1] - t[0], e2 = t[2] - t[0];
        const double l1 = e1.Normalize(), l2 = e2.Normalize();
        // Negated so that a NaN length is rejected as well.
        if (!(l1 >= kShortestEdge && l2 >= kShortestEdge))
            continue;
        if (std::fabs(e1.Dot(e2)) > kParallel)
            continue;
        triangle(t);
    }
}

void AppendPrism(std::vector<float> &out, const Vector3D (&n)[3], const Vector3D (&f)[3]) {
    // Two caps and three sides of two triangles: 24 corners. One resize per
    // prism keeps the vector's doubling growth without a check per float.
    constexpr size_t kPrismFloats = 24 * 3;
    const size_t start = out.size();
    out.resize(start + kPrismFloats);
    float *at = out.data() + start;
    const auto put = [&at](const Vector3D &p) {
        *at++ = static_cast<float>(p.x);
        *at++ = static_cast<float>(p.y);
        *at++ = static_cast<float>(p.z);
    };
    put(n[0]), put(n[1]), put(n[2]);
    // The far cap runs backwards so that it faces away from the near cap; CountDepthFail tells the
    // two sides of a prism apart by winding.
    put(f[2]), put(f[1]), put(f[0]);
    for (int e = 0; e < 3; ++e) {
        const int next = (e + 1) % 3;
        put(n[next]), put(n[e]), put(f[e]);
        put(n[next]), put(f[e]), put(f[next]);
    }
}

void DrawItems(const std::vector<VolumeItem> &items, const Vector3D &eye) {
    glEnableClientState(GL_VERTEX_ARRAY);
    for (const VolumeItem &item : items) {
        if (item.vertices.empty())
            continue;
        glPushMatrix();
        // Subtracted in double, so large world coordinates cancel before they meet the float
        // vertices.
        const Vector3D offset = item.origin - eye;
        glTranslated(offset.x, offset.y, offset.z);
        glVertexPointer(3, GL_FLOAT, 0, item.vertices.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(item.VertexCount()));
        glPopMatrix();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Behind the visible surface a back face adds 1 and a front face takes 1 away: a surface inside
// one prism ends at 1, one in front of it at 1 - 1 = 0, one beyond it at 0. The operations wrap
// because a front face may come first and pass below zero. Enabling the stencil and depth tests is
// left to the caller.
void CountDepthFail(const std::function<void()> &drawVolumes, bool twoSidedStencil) {
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    if (twoSidedStencil && g_glActiveStencilFaceEXT) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        g_glActiveStencilFaceEXT(GL_BACK);
        glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        g_glActiveStencilFaceEXT(GL_FRONT);
        glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        drawVolumes();
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        glEnable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    drawVolumes();
    glCullFace(GL_BACK);
    glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    drawVolumes();
}

} // namespace VolumeGeometry

// Covers the current viewport whatever the caller's matrices, which are restored; the matrix mode
// ends as GL_MODELVIEW.
void DrawFullWindowQuad() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
