/*
 * Turns the triangles that an observer faces into prisms filling the space behind them, stored as
 * float triangles relative to the observer. SetObserver and SetFrustum come before AddTriangles,
 * which uses their values at once: items already stored keep the origin and length they were built
 * with. A triangle has to pass a behind-the-observer test, a frustum test and a facing test before
 * its prism is appended.
 */
#include "viewer/VisibilityVolumes.h"

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/GeometryKernelsF.h"
#include "core/OrientedBoxFit.h"

using kmt::Vector3D;

namespace {

// A triangle this close to edge-on faces neither way.
constexpr double kFacing = 0.00001;
constexpr double kNearOffset = 0.1;
constexpr double kShortestExtrusion = 100.0;

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

} // namespace

void VisibilityVolumes::SetObserver(const Vector3D &position, const Vector3D &direction) {
    m_observer = position;
    m_direction = Unit(direction);
}

void VisibilityVolumes::SetFrustum(const FrustumF &frustum) {
    m_frustum = frustum;
    // Replaces a length given through SetExtrusionLength, so a different length has to be set
    // after the frustum.
    m_extrusion = 2.0 * frustum.farDistance;
}

FrustumF VisibilityVolumes::FrustumAlong(const Vector3D &direction, const Vector3D &up,
                                         double horizontal, double vertical, double farDistance) {
    const Vector3D z = Unit(direction);
    Vector3D x = z ^ up;
    if (x.Normalize() == 0.0)
        x = Unit(z ^ Vector3D(0.0, 0.0, 1.0)); // looking straight up or down
    // When up is the world z axis too, both cross products vanish and any horizontal axis serves.
    if (x.LengthSquared() == 0.0)
        x = Vector3D(1.0, 0.0, 0.0);
    // Right x, down y and forward z form a right-handed set, since a quaternion can only hold a
    // rotation.
    const Vector3D y = z ^ x;
    const Float4 q = QuatFromMatrixF(Float4(float(x.x), float(x.y), float(x.z)),
                                     Float4(float(y.x), float(y.y), float(y.z)),
                                     Float4(float(z.x), float(z.y), float(z.z)));
    FrustumF f{};
    f.orientation[0] = q.x;
    f.orientation[1] = q.y;
    f.orientation[2] = q.z;
    f.orientation[3] = q.w;
    // The slopes are tangents of half the opening: 90 degrees gives about 1 to each side.
    const float sx = static_cast<float>(std::tan(horizontal / 2.0));
    const float sy = static_cast<float>(std::tan(vertical / 2.0));
    f.xUpperSlope = sx;
    f.xLowerSlope = -sx;
    f.yUpperSlope = sy;
    f.yLowerSlope = -sy;
    f.nearDistance = 0.0f;
    f.farDistance = static_cast<float>(farDistance);
    return f;
}

void VisibilityVolumes::AddTriangles(const float *vertices, uint32_t vertexCount,
                                     const kmt::Matrix4D &transform, bool doubleSided) {
    VolumeItem item;
    item.origin = m_observer;
    VolumeGeometry::ForEachTriangle(
        vertices, vertexCount, transform, m_observer, [&](const Vector3D(&t)[3]) {
            if (std::none_of(t, t + 3,
                             [&](const Vector3D &v) { return v.Dot(m_direction) >= 0.0; }))
                return;
            BoundingSphere bound;
            for (const Vector3D &v : t)
                bound.ExpandBy(v);
            const SphereF sphere{
                {float(bound.center.x), float(bound.center.y), float(bound.center.z)},
                bound.radius};
            if (FrustumIntersectsSphereF(sphere, m_frustum) == 0)
                return;
            const Vector3D normal = Unit(t[1] - t[0]) ^ Unit(t[2] - t[0]);
            Vector3D ordered[3] = {t[0], t[1], t[2]};
            // Corners are relative to the observer, so t[0] is also a line of sight. Swapping two
            // corners turns a triangle seen from behind round, so that its prism winds like the
            // others.
            if (normal.Dot(Unit(t[0])) >= -kFacing) {
                if (!doubleSided)
                    return;
                std::swap(ordered[1], ordered[2]);
            }
            Vector3D nearCap[3], farCap[3];
            for (int k = 0; k < 3; ++k) {
                const Vector3D &v = ordered[k];
                const double distance = v.Length();
                const Vector3D u = v / distance;
                double length = m_extrusion > 0.0 ? m_extrusion : kShortestExtrusion;
                // With a far distance of 500 the length is 1000: a corner 300 away spans 300.1 to
                // 1000, one 1200 away 1200.1 to 1201.
                if (distance > length)
                    length = distance + 1.0;
                farCap[k] = u * length;
                nearCap[k] = v + u * kNearOffset;
            }
            VolumeGeometry::AppendPrism(item.vertices, nearCap, farCap);
        });
    if (item.vertices.empty())
        return;
    m_items.push_back(std::move(item));
    m_hasVolumes = true;
}

void VisibilityVolumes::Clear() {
    m_items.clear();
    m_hasVolumes = false;
}
