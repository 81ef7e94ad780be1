#include "viewer/ShadowVolumes.h"

#include <GL/glew.h>

#include <utility>

#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

// Far enough to leave any scene, near enough for single-precision depth.
constexpr double kExtrusion = 1.0e7;

void Vertex(const Vector3D &p, const Vector3D &origin) {
    glVertex3d(p.x - origin.x, p.y - origin.y, p.z - origin.z);
}

} // namespace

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

void ShadowVolumeSet::AddMesh(const float *vertices, uint32_t vertexCount, const uint32_t *indices,
                              uint32_t indexCount, const double transform[16], bool doubleSided) {
    if (!vertices || vertexCount == 0)
        return;
    const auto point = [&](uint32_t i) {
        const double x = vertices[3 * i], y = vertices[3 * i + 1], z = vertices[3 * i + 2];
        if (!transform)
            return Vector3D(x, y, z);
        const double *m = transform;
        return Vector3D(m[0] * x + m[1] * y + m[2] * z + m[3],
                        m[4] * x + m[5] * y + m[6] * z + m[7],
                        m[8] * x + m[9] * y + m[10] * z + m[11]);
    };
    const uint32_t count = indices ? indexCount : vertexCount;
    for (uint32_t i = 0; i + 2 < count; i += 3) {
        const uint32_t a = indices ? indices[i] : i;
        const uint32_t b = indices ? indices[i + 1] : i + 1;
        const uint32_t c = indices ? indices[i + 2] : i + 2;
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue; // a damaged index list casts nothing
        m_triangles.push_back(point(a));
        m_triangles.push_back(point(b));
        m_triangles.push_back(point(c));
        m_doubleSided.push_back(doubleSided);
    }
}

void ShadowVolumeSet::DrawVolumes(const Vector3D &origin) const {
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i + 2 < m_triangles.size(); i += 3) {
        const Vector3D &a = m_triangles[i];
        const Vector3D *pb = &m_triangles[i + 1], *pc = &m_triangles[i + 2];
        // Only a prism whose near cap faces the light counts +1 inside: a
        // triangle turned away would count -1 and cancel the shadow of the
        // faces in front of it. Double-sided triangles turn round instead.
        const Vector3D normal = (*pb - a) ^ (*pc - a);
        if (normal.Dot(TowardsLight((a + *pb + *pc) / 3.0)) < 0.0) {
            if (!m_doubleSided[i / 3])
                continue;
            std::swap(pb, pc);
        }
        const Vector3D &b = *pb, &c = *pc;
        const Vector3D ea = Extrude(a), eb = Extrude(b), ec = Extrude(c);
        // Near cap as given, far cap reversed, then the three sides.
        Vertex(a, origin), Vertex(b, origin), Vertex(c, origin);
        Vertex(ec, origin), Vertex(eb, origin), Vertex(ea, origin);
        const Vector3D *ring[4] = {&a, &b, &c, &a};
        const Vector3D *far[4] = {&ea, &eb, &ec, &ea};
        for (int e = 0; e < 3; ++e) {
            Vertex(*ring[e + 1], origin), Vertex(*ring[e], origin), Vertex(*far[e], origin);
            Vertex(*ring[e + 1], origin), Vertex(*far[e], origin), Vertex(*far[e + 1], origin);
        }
    }
    glEnd();
}

void PointShadowVolumes::SetFrustum(const Vector3D &apex, const Vector3D &target, double horizontal,
                                    double vertical) {
    m_apex = apex;
    m_target = target;
    m_horizontal = horizontal;
    m_vertical = vertical;
}

Vector3D PointShadowVolumes::Extrude(const Vector3D &vertex) const {
    Vector3D away = vertex - m_position;
    away.Normalize();
    return vertex + away * kExtrusion;
}

Vector3D DirectionalShadowVolumes::Extrude(const Vector3D &vertex) const {
    Vector3D d = m_direction;
    d.Normalize();
    // The direction points towards the light: shadows fall the other way.
    return vertex - d * kExtrusion;
}

void CountVolumesDepthFail(const ShadowVolumeSet &set, const Vector3D &origin,
                           bool twoSidedStencil) {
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
        set.DrawVolumes(origin);
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        glEnable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    set.DrawVolumes(origin);
    glCullFace(GL_BACK);
    glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    set.DrawVolumes(origin);
}

void DirectionalShadowVolumes::DrawShadow(const Vector3D &origin, bool twoSidedStencil) const {
    if (!HasVolumes())
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    CountVolumesDepthFail(*this, origin, twoSidedStencil);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    const uint32_t colour = m_colour;
    const uint8_t *c = reinterpret_cast<const uint8_t *>(&colour);
    glColor4ub(c[0], c[1], c[2], c[3]);
    DrawFullWindowQuad();
    glPopAttrib();
}
