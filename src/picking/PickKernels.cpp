/*
 * Stateless geometry for picking: planar containment, ray-to-segment distance, ground projection
 * and object frames. A PickFrame works out its inverse once, on construction, so many vertices can
 * go to world space, or a ray into local space, without inverting again.
 */
#include "picking/PickKernels.h"

#include <cfloat>
#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/GeometryQueries.h"

using kmt::Vector3D;

bool PointInPolygon2D(double x, double y, const std::vector<kmt::Vector2D> &ring) {
    bool inside = false;
    const size_t n = ring.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const kmt::Vector2D &a = ring[i], &b = ring[j];
        // The half-open comparison counts a vertex once when the ring passes from one side of x to
        // the other there. It also rejects vertical edges, so the division never sees b.x - a.x
        // equal to zero.
        if ((a.x < x) != (b.x < x) && a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) < y)
            inside = !inside;
    }
    return inside;
}

double ClosestPointRaySegment(const kmt::Ray &ray, const Vector3D &a, const Vector3D &d,
                              Vector3D &closest) {
    const Vector3D &dir = ray.direction;
    const double aa = d.Dot(d), b = d.Dot(dir);
    const Vector3D w = ray.origin - a;
    const double dw = d.Dot(w), e = dir.Dot(w);
    // g nears zero when ray and segment are parallel; s and t below are numerators still to be
    // divided. For a ray from the origin along x, a = (5, -1, 2) and d = (0, 2, 0), g is 4, s is 2
    // and t is 20, giving parameters 0.5 and 5 and a squared distance of 4.
    const double g = aa - b * b;
    double s, t, sDen = g;
    if (g >= 1e-8) {
        s = dw - e * b;
        t = dw * b - e * aa;
    } else {
        s = dw;
        t = 0.0;
        sDen = aa;
    }
    if (t < 0.0) {
        t = 0.0;
        s = dw;
        sDen = aa;
    }
    double sParam = sDen > 0.0 ? s / sDen : 0.0;
    double tParam = g >= 1e-8 && t > 0.0 ? t / g : 0.0;
    // Moving the segment's point to an end changes the best point on the ray, so its parameter is
    // solved again for that end and kept from going behind the origin.
    if (sParam < 0.0) {
        sParam = 0.0;
        tParam = std::max(-e, 0.0);
    } else if (sParam > 1.0) {
        sParam = 1.0;
        tParam = std::max(b - e, 0.0);
    }
    closest = a + d * sParam;
    return DistanceSquared(ray.origin + dir * tParam, closest);
}

Vector3D ProjectToGround(const Vector3D &p) {
    Vector3D g = p;
    WorldToGeodetic(g);
    g.x = 0.0;
    GeodeticToWorld(g);
    return g;
}

double GroundArcDistance(const Vector3D &p, const Vector3D &unitDirection) {
    Vector3D direction = p;
    direction.Normalize();
    const double d = direction.Dot(unitDirection);
    if (d < 0.0)
        return -1.0;
    // Rounding can lift the dot product just above 1, where acos gives NaN. A right angle gives
    // about 10018754 m.
    return std::acos(std::min(d, 1.0)) * 6378137.0;
}

PickFrame::PickFrame(const kmt::Matrix4D &m, const Vector3D &position) : m_position(position) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_rs[3 * r + c] = m.m[4 * c + r];
    const double *a = m_rs;
    const double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8],
                 c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    // A uniform scale has its cube as determinant, so scales below about 0.0000046 count as
    // singular.
    if (std::fabs(det) < 1e-16) {
        for (double &v : m_inv)
            v = 0.0;
        return;
    }
    const double k = 1.0 / det;
    m_inv[0] = c0 * k;
    m_inv[1] = (a[2] * a[7] - a[1] * a[8]) * k;
    m_inv[2] = (a[1] * a[5] - a[2] * a[4]) * k;
    m_inv[3] = c1 * k;
    m_inv[4] = (a[0] * a[8] - a[2] * a[6]) * k;
    m_inv[5] = (a[2] * a[3] - a[0] * a[5]) * k;
    m_inv[6] = c2 * k;
    m_inv[7] = (a[1] * a[6] - a[0] * a[7]) * k;
    m_inv[8] = (a[0] * a[4] - a[1] * a[3]) * k;
}

static Vector3D Multiply(const double *m, const Vector3D &v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Vector3D PickFrame::ToWorld(const Vector3D &local) const {
    return Multiply(m_rs, local) + m_position;
}

Vector3D PickFrame::ToLocalVector(const Vector3D &v) const {
    return Multiply(m_inv, v);
}

kmt::Ray PickFrame::ToLocal(const kmt::Ray &world) const {
    kmt::Ray local(Multiply(m_inv, world.origin - m_position), Multiply(m_inv, world.direction));
    // Parameters along the local ray are therefore local lengths: under a uniform scale of 2, a
    // hit at 5 lies 10 world units away.
    local.direction.Normalize();
    return local;
}

bool NearestTriangleHit(const kmt::Ray &ray, const float *triangles, int count, float &t) {
    if (!triangles || count <= 0)
        return false;
    float best = FLT_MAX;
    const bool hit =
        RayIntersectsTrianglesF(ray.origin, ray.direction, triangles, count, kBothFaces, &best);
    // On a miss the caller's t stays untouched.
    if (hit)
        t = best;
    return hit;
}
