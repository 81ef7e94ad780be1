#pragma once

#include "core/Ray.h"
#include "core/Vector3D.h"

// Query volume of sphere picking and bounding sphere of particle effects.
// The radius comes first in memory.
struct Sphere {
    double radius = 0.0;
    kmt::Vector3D center;

    struct RayHit {
        bool hit;
        double distance;
    };

    Sphere() = default;
    Sphere(double radius_, const kmt::Vector3D &center_) : radius(radius_), center(center_) {}

    // Single precision, boundary inclusive.
    bool Contains(const kmt::Vector3D &p) const;
    // Single precision. The ray direction must be of unit length.
    bool Intersects(const kmt::Ray &ray) const;
    // Single precision; independent of the triangle's winding.
    bool IntersectsTriangle(const kmt::Vector3D &a, const kmt::Vector3D &b,
                            const kmt::Vector3D &c) const;
    // Becomes the smallest sphere through p that touches the far side of the
    // old one. No containment test: a point inside moves and shrinks it.
    // The centre itself leaves the sphere unchanged.
    void ExpandBy(const kmt::Vector3D &p);
    // (true, 0) from inside; otherwise the entry distance in world units, or
    // (false, 0) when the ray misses or the sphere lies behind the origin.
    RayHit IntersectRay(const kmt::Ray &ray) const;
};
