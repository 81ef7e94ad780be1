/*
 * Answers hit and containment questions by testing signs and comparing squared or scaled
 * quantities, dividing only where a distance or point is needed. The float ray test handles one
 * triangle, and the packed-array version narrows its doubles once and loops over it. The
 * double-precision triangle test has a plain form that forwards to the one with a slack, which
 * also reads the process-wide single-sided switch. Apart from that switch the functions share no
 * state, so they can be called in any order.
 */
#include "core/GeometryQueries.h"

#include <cfloat>
#include <cmath>

#include "core/Float4.h"

bool g_bSingleSidedTriangleTest = true;

namespace {

// Determinants within this distance of zero count as a ray parallel to the triangle; front-face
// mode also uses it as the lower limit for t.
constexpr float kParallelF = 1e-20f;

inline Float4 Load3(const float *v) {
    return {v[0], v[1], v[2], 0.0f};
}

// f lies between 0 and g, inclusive, whichever sign g has, widened on both
// sides by slack times |g|.
inline bool Between0And(double f, double g, double slack = 0.0) {
    // With g = 2 and slack 0.1 the margin is 0.2 and f may run from -0.2 to 2.2; with g = -2 it
    // runs from -2.2 to 0.2.
    const double margin = slack > 0.0 ? slack * std::fabs(g) : 0.0;
    return g >= 0.0 ? f >= -margin && f <= g + margin : f <= margin && f >= g - margin;
}

} // namespace

bool RayIntersectsTriangleSidedF(const float origin[3], const float dir[3], const float *triangle,
                                 int faceMode, float *distance) {
    const Float4 o = Load3(origin), d = Load3(dir);
    const Float4 p0 = Load3(triangle), p1 = Load3(triangle + 3), p2 = Load3(triangle + 6);
    const Float4 e1 = p1 - p0, e2 = p2 - p0;
    // u, w and t stay multiplied by det until a hit is certain. For the triangle (0,0,0), (1,0,0),
    // (0,1,0), origin (0.25,0.25,1) and direction (0,0,-1), det is 1, u and w are 0.25 and t is 1,
    // giving a distance of 1.
    const Float4 p = Cross3(d, e2);
    const float det = Dot3(e1, p);
    const Float4 s = o - p0;
    const float u = Dot3(s, p);
    const Float4 q = Cross3(s, e1);
    const float w = Dot3(d, q);
    const float t = Dot3(e2, q);

    const bool front = det >= kParallelF;
    const bool back = det <= -kParallelF;
    bool hit;
    // A back face has a negative det, so its branch flips every inequality. The both-faces mode
    // also lands there when det is not clearly positive, and near-parallel rays then fail on back.
    // Front-face mode rejects a hit at the origin itself; the other modes accept t = 0.
    if (faceMode == kFrontFaces)
        hit = front && t > kParallelF && u >= 0.0f && u <= det && w >= 0.0f && u + w <= det;
    else if (faceMode == kBackFaces || !front)
        hit = back && t <= 0.0f && u >= det && u <= 0.0f && w <= 0.0f && u + w >= det;
    else
        hit = t >= 0.0f && u >= 0.0f && u <= det && w >= 0.0f && u + w <= det;
    if (hit && distance)
        *distance = t / det;
    return hit;
}

bool RayIntersectsTrianglesF(const kmt::Vector3D &origin, const kmt::Vector3D &dir,
                             const float *triangles, int count, int faceMode, float *distance) {
    const float o[3] = {float(origin.x), float(origin.y), float(origin.z)};
    const float d[3] = {float(dir.x), float(dir.y), float(dir.z)};
    if (!distance) {
        for (int i = 0; i < count; ++i)
            if (RayIntersectsTriangleSidedF(o, d, triangles + 9 * i, faceMode))
                return true;
        return false;
    }
    *distance = FLT_MAX;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        float t;
        if (RayIntersectsTriangleSidedF(o, d, triangles + 9 * i, faceMode, &t)) {
            any = true;
            if (t < *distance)
                *distance = t;
        }
    }
    return any;
}

bool SegmentIntersectsSphere(const kmt::Vector3D &a, const kmt::Vector3D &b,
                             const kmt::Vector3D &center, double radius) {
    const kmt::Vector3D ab = b - a;
    const double length2 = ab.LengthSquared();
    kmt::Vector3D nearest = a;
    // A segment this short is treated as the point a, which avoids dividing by a length near zero.
    if (std::fabs(length2) >= 1e-8) {
        const double t = (center - a).Dot(ab) / length2;
        if (t > 1.0)
            nearest = b;
        else if (t >= 0.0)
            nearest = a + ab * t;
    }
    return kmt::DistanceSquared(nearest, center) < radius * radius;
}

bool SphereIntersectsCylinder(const kmt::Vector3D &S, double r, const kmt::Vector3D &B,
                              const kmt::Vector3D &A, double R, double H) {
    // A must be of unit length: t is then the height of S above the base, and d2 its squared
    // distance from the axis.
    const double t = A.Dot(S - B);
    const double d2 = (S - (B + A * t)).LengthSquared();
    if (t >= 0.0 && t <= H)
        return (r + R) * (r + R) > d2;
    // Beyond an end: against the cap disc.
    const kmt::Vector3D K = t > H ? B + A * H : B;
    // P is S projected onto the cap's plane. If P falls outside the disc, the nearest cap point is
    // Q on the rim: with R = 3 and S 4 off the axis and 1 above the top, the squared distance is 1
    // + 1 = 2.
    const kmt::Vector3D P = S + A * A.Dot(K - S);
    if (R * R <= d2) {
        // A zero-radius cylinder seen along its axis has its rim at K.
        const double offset = (P - K).Length();
        const kmt::Vector3D Q = offset > 0.0 ? K + (P - K) * (R / offset) : K;
        return r * r > (S - Q).LengthSquared();
    }
    return r * r > (S - P).LengthSquared();
}

bool RayIntersectsSphere(const kmt::Vector3D &o, const kmt::Vector3D &u, const kmt::Vector3D &q,
                         double r) {
    const kmt::Vector3D k = q - o;
    const double t = u.Dot(k);
    const double d2 = k.LengthSquared();
    const double r2 = r * r;
    if (t < 0.0 && r2 < d2)
        return false;
    // By Pythagoras, d2 - t * t is the squared distance from the centre to the line, so a tangent
    // ray hits. An origin inside passes whatever the sign of t.
    return r2 >= d2 - t * t;
}

bool SegmentIntersectsTriangle(const kmt::Vector3D &o, const kmt::Vector3D &dir,
                               const kmt::Vector3D &p0, const kmt::Vector3D &p1,
                               const kmt::Vector3D &p2, kmt::Vector3D &hit) {
    return SegmentIntersectsTriangleWithin(o, dir, p0, p1, p2, 0.0, hit);
}

bool SegmentIntersectsTriangleWithin(const kmt::Vector3D &o, const kmt::Vector3D &dir,
                                     const kmt::Vector3D &p0, const kmt::Vector3D &p1,
                                     const kmt::Vector3D &p2, double slack, kmt::Vector3D &hit) {
    if (p1 == p0 || p1 == p2 || p0 == p2)
        return false;

    // f_k / g_k is the barycentric weight of p_k at the ray's meeting with
    // the triangle's plane.
    kmt::Vector3D m = (p1 - p0) ^ dir;
    // m is normal to the plane through edge p0-p1 along dir, so sliding o along the ray leaves f2
    // unchanged. Comparing it with p2's value g2 therefore gives p2's weight without first finding
    // the hit point.
    const double f2 = m.Dot(o - p0);
    const double g2 = m.Dot(p2 - p0);
    // Single-sided: g2 is negative for a triangle seen from its back, and f2
    // too wherever the ray meets such a triangle (with a slack, f2 may dip
    // below 0 just outside a front face, so only g2 tells the side).
    if (g_bSingleSidedTriangleTest && (slack > 0.0 ? g2 < 0.0 : f2 < 0.0))
        return false;
    if (!Between0And(f2, g2, slack))
        return false;

    m = (p2 - p1) ^ dir;
    const double f0 = m.Dot(o - p1);
    const double g0 = m.Dot(p0 - p1);
    if (!Between0And(f0, g0, slack))
        return false;

    m = (p0 - p2) ^ dir;
    const double f1 = m.Dot(o - p2);
    const double g1 = m.Dot(p1 - p2);
    if (!Between0And(f1, g1, slack))
        return false;

    // A ray parallel to the plane leaves the weights undefined (0/0).
    if (g0 == 0.0 || g1 == 0.0 || g2 == 0.0)
        return false;
    const kmt::Vector3D point = p0 * (f0 / g0) + p1 * (f1 / g1) + p2 * (f2 / g2);
    // Assigned before the direction check, so hit also changes when the plane is met behind the
    // origin and the result is false.
    hit = point;
    return (point - o).Dot(dir) >= 0.0;
}

int Sign(double value) {
    return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0);
}

bool PointInTriangle2D(double x, double y, const double tri[6]) {
    const double ax = tri[0], ay = tri[1], bx = tri[2], by = tri[3], cx = tri[4], cy = tri[5];
    const double s[3] = {(y - ay) * (bx - ax) - (by - ay) * (x - ax),
                         (y - by) * (cx - bx) - (cy - by) * (x - bx),
                         (y - cy) * (ax - cx) - (ay - cy) * (x - cx)};
    constexpr double kOnEdge = 1e-8;
    // A point is outside once two edges see it on opposite sides. For (0,0), (4,0), (0,4), the
    // point (1,1) gives 4, 8, 4 and is inside, while (3,3) gives 12, -8, 12 and is outside. Values
    // near zero take no side; they are cross products, so the tolerance is on distance times edge
    // length.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(s[i]) >= kOnEdge && std::fabs(s[j]) >= kOnEdge &&
                Sign(s[i]) != Sign(s[j]))
                return false;
    return true;
}
