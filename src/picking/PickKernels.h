#pragma once

#include <vector>

#include "core/Matrix4D.h"
#include "core/Ray.h"
#include "core/Vector2D.h"
#include "core/Vector3D.h"

// Geometry shared by the pick and query visitors and by the layers' own
// picking. Double precision unless a name ends in F.

// Even-odd test of (x, y) against a ring (the edge from the last vertex back
// to the first is implied). An edge counts when exactly one of its ends lies
// left of x (half-open) and the edge passes below the point there; points on
// an edge fall to the side that rule gives. An empty ring holds nothing.
bool PointInPolygon2D(double x, double y, const std::vector<kmt::Vector2D> &ring);

// Squared distance between a ray (unit direction) and the segment from a to
// a + d; closest receives the segment's point of closest approach. The
// segment's point never leaves the segment and the ray's never lies behind
// its origin.
double ClosestPointRaySegment(const kmt::Ray &ray, const kmt::Vector3D &a, const kmt::Vector3D &d,
                              kmt::Vector3D &closest);

// The world point where the line from the earth's centre through p meets the
// sphere of radius 6378137 m.
kmt::Vector3D ProjectToGround(const kmt::Vector3D &p);

// The distance along the sphere of radius 6378137 m between the direction
// of p and a unit direction; negative (-1) when p lies on the far half of
// the globe as seen from that direction.
double GroundArcDistance(const kmt::Vector3D &p, const kmt::Vector3D &unitDirection);

// An object's placement: a rotation-and-scale (upper 3x3 of a matrix kept
// in OpenGL column order; its translation is not used) and a world position.
// Local points p are at rs * p + position.
class PickFrame {
public:
    PickFrame(const kmt::Matrix4D &columnOrder, const kmt::Vector3D &position);

    kmt::Vector3D ToWorld(const kmt::Vector3D &local) const;
    kmt::Vector3D ToWorld(const float *local) const {
        return ToWorld(kmt::Vector3D(local[0], local[1], local[2]));
    }
    // The world ray in the local frame, its direction normalised again; a
    // frame without an inverse gives a zero direction (nothing is hit).
    kmt::Ray ToLocal(const kmt::Ray &world) const;
    // Local offsets (vectors) into the frame.
    kmt::Vector3D ToLocalVector(const kmt::Vector3D &v) const;
    const kmt::Vector3D &Position() const { return m_position; }

private:
    double m_rs[9];  // row-major rotation and scale
    double m_inv[9]; // its inverse, zero when singular
    kmt::Vector3D m_position;
};

// Ray (unit direction) against packed float triangles (nine floats each) in
// the same frame, both faces: the smallest parameter, false when none.
bool NearestTriangleHit(const kmt::Ray &ray, const float *triangles, int count, float &t);
