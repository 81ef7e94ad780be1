/*
 * Answers containment, overlap and ray queries in single precision. Frustums and oriented boxes
 * are handled by moving the point or ray into the shape's own frame, where a frustum is six planes
 * and a box three slabs. Touching a boundary counts as inside or as a hit, and the ray tests write
 * the distance only on a hit.
 */
#include "core/GeometryKernelsF.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr float kParallel = 1e-20f;

inline Float4 Load3(const float *v) {
    return {v[0], v[1], v[2], 0.0f};
}

// R^T v for R with columns c0, c1, c2: the projections on the three axes.
inline Float4 InverseRotate(const Float4 &c0, const Float4 &c1, const Float4 &c2, const Float4 &v) {
    return {Dot3(c0, v), Dot3(c1, v), Dot3(c2, v), 0.0f};
}

inline Float4 IntoFrustumFrame(const FrustumF &f, const Float4 &p) {
    Float4 c0, c1, c2;
    RotationColumnsF(f.orientation, c0, c1, c2);
    return InverseRotate(c0, c1, c2, p - Load3(f.apex));
}

// Planes of the frustum in its own frame; a point is outside a plane when
// a*x + b*y + c*z + d > 0.
struct FrustumPlanes {
    // The near and far planes come first, then the four sides; FrustumIntersectsSphereF relies on
    // the sides starting at index 2.
    float p[6][4];
};

// With an upper x slope of 0.5, the point x = 6, z = 10 gives 6 - 5 = 1, so it is outside. The
// side normals are not of unit length: the sign is exact, but the value is a scaled distance.
inline FrustumPlanes PlanesOf(const FrustumF &f) {
    return {{{0, 0, -1, f.nearDistance},
             {0, 0, 1, -f.farDistance},
             {1, 0, -f.xUpperSlope, 0},
             {-1, 0, f.xLowerSlope, 0},
             {0, 1, -f.yUpperSlope, 0},
             {0, -1, f.yLowerSlope, 0}}};
}

inline float PlaneDistance(const float *plane, const Float4 &p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// Slab test of steps shared by the axis-aligned and the oriented box: d is
// the box centre relative to the ray origin, in the frame of the box.
inline bool SlabTest(const Float4 &d, const Float4 &dir, const float *h, float &distance) {
    const float dv[3] = {d.x, d.y, d.z};
    const float rv[3] = {dir.x, dir.y, dir.z};
    float tnear = -FLT_MAX, tfar = FLT_MAX;
    bool outsideParallelSlab = false;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to a slab never crosses its faces, so it misses unless its origin lies
        // between them; skipping the axis also avoids dividing by zero.
        if (std::fabs(rv[i]) <= kParallel) {
            outsideParallelSlab |= (dv[i] < -h[i]) | (dv[i] > h[i]);
            continue;
        }
        const float t1 = (dv[i] - h[i]) / rv[i];
        const float t2 = (dv[i] + h[i]) / rv[i];
        // A negative direction swaps the two crossings, hence the inner minimum and maximum. The
        // ray is inside the box from the last entry to the first exit.
        tnear = std::fmax(tnear, std::fmin(t1, t2));
        tfar = std::fmin(tfar, std::fmax(t1, t2));
    }
    if ((tfar < 0.0f) | (tfar < tnear) | outsideParallelSlab)
        return false;
    // This is the entry point, which is negative when the origin is inside: d = 0, h = 1 and
    // direction 1 give -1.
    distance = tnear;
    return true;
}

} // namespace

// Expects a unit quaternion. For a quarter turn about z, z * w is 0.5 and c0 becomes (0, 1, 0),
// the image of the x axis.
void RotationColumnsF(const float q[4], Float4 &c0, Float4 &c1, Float4 &c2) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    c0 = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0.0f};
    c1 = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0.0f};
    c2 = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0.0f};
}

bool BoxContainsPointF(const BoxF &box, const Float4 &p) {
    const Float4 d = p - Load3(box.center);
    const float *h = box.extents;
    return (d.x >= -h[0]) & (d.x <= h[0]) & (d.y >= -h[1]) & (d.y <= h[1]) & (d.z >= -h[2]) &
           (d.z <= h[2]);
}

bool FrustumContainsPointF(const FrustumF &frustum, const Float4 &p) {
    const Float4 local = IntoFrustumFrame(frustum, p);
    const FrustumPlanes planes = PlanesOf(frustum);
    bool outside = false;
    for (const auto &plane : planes.p)
        outside |= PlaneDistance(plane, local) > 0.0f;
    return !outside;
}

bool BoxIntersectsSphereF(const SphereF &sphere, const BoxF &box) {
    float e2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float lo = box.center[i] - box.extents[i];
        const float hi = box.center[i] + box.extents[i];
        const float s = sphere.center[i];
        // The gap to the box on this axis, zero between the faces. For faces at -1 and 1 and a
        // centre at 3 it is 2, which a radius of 2 just reaches.
        const float e = s < lo ? s - lo : (s > hi ? s - hi : 0.0f);
        e2 += e * e;
    }
    return e2 <= sphere.radius * sphere.radius;
}

// Returns 0 for outside, 1 for partly inside and 2 for wholly inside. A sphere is rejected only by
// a single plane, so one just outside an edge or corner can still give 1.
int FrustumIntersectsSphereF(const SphereF &sphere, const FrustumF &frustum) {
    FrustumPlanes planes = PlanesOf(frustum);
    // The side planes are scaled to unit normals so that their distances compare with the radius;
    // near and far already have them.
    for (int i = 2; i < 6; ++i) {
        float *plane = planes.p[i];
        const float length2 = plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2];
        const float k = std::isinf(length2) ? 0.0f : 1.0f / std::sqrt(length2);
        for (int c = 0; c < 4; ++c)
            plane[c] *= k;
    }
    const Float4 centre = IntoFrustumFrame(frustum, Load3(sphere.center));
    const float r = sphere.radius;
    bool inside = true;
    for (const auto &plane : planes.p) {
        const float dist = PlaneDistance(plane, centre);
        if (dist > r)
            return 0;
        inside &= dist <= -r;
    }
    return inside ? 2 : 1;
}

Float4 ClosestPointOnSegmentF(const Float4 &a, const Float4 &b, const Float4 &p) {
    const Float4 ab = b - a;
    const float k = Dot3(ab, p - a);
    const float length2 = Dot3(ab, ab);
    if (k > length2)
        return b;
    // k <= 0 also covers a segment of zero length, which has no direction.
    if (k <= 0.0f)
        return a;
    // For a segment of length 4 and a point 1 along it, k = 4 and length2 = 16, which gives a
    // quarter of ab.
    return a + ab * (k / length2);
}

// Checks that p lies on the inner side of each edge, for either winding. A point off the plane is
// judged by its projection along the normal. Without area m is zero and every point passes, so the
// area must be checked first.
bool PointInTriangleF(const Float4 &p, const Float4 &a, const Float4 &b, const Float4 &c) {
    const Float4 m = Cross3(c - a, b - a);
    return (Dot3(Cross3(p - a, b - a), m) >= 0.0f) & (Dot3(Cross3(p - b, c - b), m) >= 0.0f) &
           (Dot3(Cross3(p - c, a - c), m) >= 0.0f);
}

bool SphereIntersectsTriangleF(const SphereF &sphere, const Float4 &a, const Float4 &b,
                               const Float4 &c) {
    const Float4 s = Load3(sphere.center);
    const float r = sphere.radius;
    const float r2 = r * r;

    bool touches = false;
    Float4 n = Cross3(b - a, c - a);
    const float n2 = Dot3(n, n);
    // A triangle without area has no plane: its edges alone decide.
    if (n2 > 0.0f) {
        n = n * (1.0f / std::sqrt(n2));
        const float dist = Dot3(s - a, n);
        if ((dist < -r) | (dist > r))
            return false;
        touches = PointInTriangleF(s - n * dist, a, b, c);
    }
    // The foot of the centre can miss the triangle while the sphere still reaches an edge or
    // corner, so the nearest point of each edge is tested too.
    const Float4 qa = s - ClosestPointOnSegmentF(a, b, s);
    const Float4 qb = s - ClosestPointOnSegmentF(b, c, s);
    const Float4 qc = s - ClosestPointOnSegmentF(c, a, s);
    return touches | (Dot3(qa, qa) <= r2) | (Dot3(qb, qb) <= r2) | (Dot3(qc, qc) <= r2);
}

// u, v and t stay multiplied by det, so the division waits until a hit is certain. A negative det
// means the other winding and reverses every comparison, so both faces are hit. The distance is in
// units of the length of dir.
bool RayIntersectsTriangleF(const Float4 &origin, const Float4 &dir, const Float4 &a,
                            const Float4 &b, const Float4 &c, float &distance) {
    const Float4 e1 = b - a, e2 = c - a;
    const Float4 pv = Cross3(dir, e2);
    const float det = Dot3(e1, pv);
    const Float4 s = origin - a;
    const float u = Dot3(s, pv);
    const Float4 qv = Cross3(s, e1);
    const float v = Dot3(dir, qv);
    const float t = Dot3(e2, qv);
    bool hit;
    if (det >= kParallel)
        hit = (u >= 0.0f) & (u <= det) & (v >= 0.0f) & (u + v <= det) & (t >= 0.0f);
    else if (det <= -kParallel)
        hit = (u <= 0.0f) & (u >= det) & (v <= 0.0f) & (u + v >= det) & (t <= 0.0f);
    else
        hit = false;
    if (hit)
        distance = t * (1.0f / det);
    return hit;
}

bool RayIntersectsSphereF(const Float4 &origin, const Float4 &dir, const SphereF &sphere,
                          float &distance) {
    const Float4 L = Load3(sphere.center) - origin;
    const float tca = Dot3(L, dir);
    const float L2 = Dot3(L, L);
    const float r2 = sphere.radius * sphere.radius;
    // The squared distance from the centre to the ray's line, which holds only for a dir of unit
    // length.
    const float d2 = L2 - tca * tca;
    if (((r2 < L2) & (tca < 0.0f)) | (r2 < d2))
        return false;
    const float thc = std::sqrt(r2 - d2);
    // From inside or on the sphere the exit is returned, otherwise the entry: a centre 10 straight
    // ahead with radius 2 gives 8, an origin at the centre gives 2.
    distance = L2 <= r2 ? tca + thc : tca - thc;
    return true;
}

bool RayIntersectsBoxF(const Float4 &origin, const Float4 &dir, const BoxF &box, float &distance) {
    return SlabTest(Load3(box.center) - origin, dir, box.extents, distance);
}

bool RayIntersectsOrientedBoxF(const Float4 &origin, const Float4 &dir, const OrientedBoxF &box,
                               float &distance) {
    Float4 c0, c1, c2;
    RotationColumnsF(box.orientation, c0, c1, c2);
    // Rotation keeps lengths, so the distance found in the box's frame also holds along the
    // original ray.
    const Float4 d = InverseRotate(c0, c1, c2, Load3(box.center) - origin);
    const Float4 localDir = InverseRotate(c0, c1, c2, dir);
    return SlabTest(d, localDir, box.extents, distance);
}
