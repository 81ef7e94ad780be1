#pragma once

#include "core/BoxF.h"
#include "core/Float4.h"
#include "core/FrustumF.h"
#include "core/OrientedBoxF.h"
#include "core/SphereF.h"

// Single-precision query kernels of picking and culling. Pure functions, no
// allocation. Boundaries count as inside. Ray parameters are in units of the
// direction's length; no kernel writes its distance when it returns false.

bool BoxContainsPointF(const BoxF &box, const Float4 &p);
bool FrustumContainsPointF(const FrustumF &frustum, const Float4 &p);
bool BoxIntersectsSphereF(const SphereF &sphere, const BoxF &box);
// 0 outside, 1 intersecting, 2 inside.
int FrustumIntersectsSphereF(const SphereF &sphere, const FrustumF &frustum);
// Independent of the triangle's winding.
bool SphereIntersectsTriangleF(const SphereF &sphere, const Float4 &a, const Float4 &b,
                               const Float4 &c);

// Two-sided; edges, vertices and a hit at the origin count.
bool RayIntersectsTriangleF(const Float4 &origin, const Float4 &dir, const Float4 &a,
                            const Float4 &b, const Float4 &c, float &distance);
// dir must be of unit length. From inside, the exit point.
bool RayIntersectsSphereF(const Float4 &origin, const Float4 &dir, const SphereF &sphere,
                          float &distance);
// Slab test; the entry parameter is negative when the origin is inside.
bool RayIntersectsBoxF(const Float4 &origin, const Float4 &dir, const BoxF &box, float &distance);
bool RayIntersectsOrientedBoxF(const Float4 &origin, const Float4 &dir, const OrientedBoxF &box,
                               float &distance);

Float4 ClosestPointOnSegmentF(const Float4 &a, const Float4 &b, const Float4 &p);
// Inclusive and independent of the triangle's winding.
bool PointInTriangleF(const Float4 &p, const Float4 &a, const Float4 &b, const Float4 &c);

// Columns of R(q) for the quaternion (x, y, z, w), as used by the oriented
// box and the frustum records.
void RotationColumnsF(const float q[4], Float4 &c0, Float4 &c1, Float4 &c2);
