#pragma once

#include "core/Vector3D.h"

// Intersection and containment tests on double-precision positions used by
// picking, camera collision, culling, triangulation and the terrain. Some
// hand their work to the single-precision kernels; the rest compute in
// doubles. Pure functions, except for the single-sided switch below.

// Process-wide: when on (the default), SegmentIntersectsTriangle ignores
// triangles approached from their back. Callers needing a two-sided test save
// it, clear it around their query and restore it.
extern bool g_bSingleSidedTriangleTest;

// Face modes of the ray-triangle tests on float triangles.
enum TriangleFaceMode : int {
    kFrontFaces = 0, // vertices counter-clockwise seen from the origin
    kBackFaces = 1,
    kBothFaces = 2, // any other value too
};

// One triangle of nine floats (three vertices). distance, when given,
// receives the ray parameter in units of the direction's length.
bool RayIntersectsTriangleSidedF(const float origin[3], const float dir[3], const float *triangle,
                                 int faceMode, float *distance = nullptr);
// count packed triangles of nine floats. With a distance, every triangle is
// tested and the nearest hit kept (FLT_MAX when none); without, the first hit
// answers.
bool RayIntersectsTrianglesF(const kmt::Vector3D &origin, const kmt::Vector3D &dir,
                             const float *triangles, int count, int faceMode,
                             float *distance = nullptr);

// Strict: a segment ending exactly on the surface does not hit.
bool SegmentIntersectsSphere(const kmt::Vector3D &a, const kmt::Vector3D &b,
                             const kmt::Vector3D &center, double radius);
// Cylinder from base along the unit axis for height, with caps.
bool SphereIntersectsCylinder(const kmt::Vector3D &center, double radius, const kmt::Vector3D &base,
                              const kmt::Vector3D &axis, double cylinderRadius, double height);
// dir of unit length; true when the ray's line passes within the radius and
// the sphere is not wholly behind an outside origin.
bool RayIntersectsSphere(const kmt::Vector3D &origin, const kmt::Vector3D &dir,
                         const kmt::Vector3D &center, double radius);
// Ray from origin along dir (its length does not bound it) against the
// triangle p0, p1, p2; writes the hit point on success. Degenerate triangles
// and rays parallel to the plane miss.
bool SegmentIntersectsTriangle(const kmt::Vector3D &origin, const kmt::Vector3D &dir,
                               const kmt::Vector3D &p0, const kmt::Vector3D &p1,
                               const kmt::Vector3D &p2, kmt::Vector3D &hit);
// The same, also hit when the ray passes outside the triangle by up to
// `slack`, a fraction of the triangle's extent (each barycentric weight may
// fall to -slack): meshes whose neighbours hold their shared vertices
// rounded apart (one float copy per tile) leave no crack for a ray through
// such a vertex or edge to slip through. A slack of 0 is the test above.
bool SegmentIntersectsTriangleWithin(const kmt::Vector3D &origin, const kmt::Vector3D &dir,
                                     const kmt::Vector3D &p0, const kmt::Vector3D &p1,
                                     const kmt::Vector3D &p2, double slack, kmt::Vector3D &hit);

// 1 positive, -1 negative, 0 otherwise.
int Sign(double value);
// triangle: ax, ay, bx, by, cx, cy. Points within 1e-8 of an edge's line count
// as inside; either winding.
bool PointInTriangle2D(double x, double y, const double triangle[6]);
