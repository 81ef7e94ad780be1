/*
 * Builds shadow prisms from triangles and darkens the pixels they cover. AddTriangles uses the sun
 * direction held at that moment, so SetSunDirection must come first; Draw later counts the volumes
 * in the stencil buffer and blends one colour where the count is not zero. Volumes stay until
 * Clear, so a changed sun needs them cleared and built again.
 */
#include "viewer/ShadowVolumes.h"

#include <GL/glew.h>

#include <utility>

using kmt::Vector3D;

namespace {

constexpr double kNearOffset = 0.1;
constexpr double kShadowLength = 1000.0;

} // namespace

void ShadowVolumes::SetSunDirection(const Vector3D &towardsSun) {
    m_towardsSun = towardsSun;
    m_towardsSun.Normalize();
}

void ShadowVolumes::AddTriangles(const float *vertices, uint32_t vertexCount,
                                 const Vector3D &origin, const kmt::Matrix4D &transform,
                                 bool doubleSided) {
    Vector3D up = origin;
    up.Normalize();
    // The origin's direction serves as up. A dot product of exactly 0, the sun on the horizon,
    // still builds.
    if (up.Dot(m_towardsSun) < 0.0)
        return; // night at the object
    const Vector3D &d = m_towardsSun;
    VolumeItem item;
    item.origin = origin;
    VolumeGeometry::ForEachTriangle(vertices, vertexCount, transform, origin,
                                    [&](const Vector3D(&t)[3]) {
                                        Vector3D normal = (t[1] - t[0]) ^ (t[2] - t[0]);
                                        normal.Normalize();
                                        Vector3D ordered[3] = {t[0], t[1], t[2]};
                                        // The negated test also catches a NaN normal. The swap
                                        // below reverses the winding, so a triangle turned away
                                        // from the sun yields a prism oriented like the others.
                                        if (!(normal.Dot(d) > 0.0)) {
                                            if (!doubleSided)
                                                return;
                                            std::swap(ordered[1], ordered[2]);
                                        }
                                        Vector3D nearCap[3], farCap[3];
                                        for (int k = 0; k < 3; ++k) {
                                            // With the sun towards (0, 0, 1), a vertex at z = 5
                                            // gives caps at z = 4.9 and z = -995. The small gap
                                            // keeps the lit surface out of its own shadow.
                                            nearCap[k] = ordered[k] - d * kNearOffset;
                                            farCap[k] = ordered[k] - d * kShadowLength;
                                        }
                                        VolumeGeometry::AppendPrism(item.vertices, nearCap, farCap);
                                    });
    if (!item.vertices.empty())
        m_items.push_back(std::move(item));
}

void ShadowVolumes::Draw(const Vector3D &eye, bool twoSidedStencil) const {
    if (!m_enabled || m_items.empty())
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_BLEND);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    // The volumes are tested against the scene's depth values, so these must not be overwritten.
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    VolumeGeometry::CountDepthFail([&] { DrawVolumes(eye); }, twoSidedStencil);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A pixel inside three overlapping shadows is shaded once, just like a pixel inside one.
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // One atomic load keeps the four bytes from the same colour if the host changes it meanwhile.
    const uint32_t colour = m_colour;
    const auto *c = reinterpret_cast<const uint8_t *>(&colour);
    glColor4ub(c[0], c[1], c[2], c[3]);
    DrawFullWindowQuad();
    glPopAttrib();
}
