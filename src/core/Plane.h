#pragma once

#include "core/Ray.h"
#include "core/Vector3D.h"

// Points on the plane satisfy a*x + b*y + c*z + d = 0; (a, b, c) is the normal
// it was built from, not normalised.
struct Plane {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;

    struct RayHit {
        bool hit;
        kmt::Vector3D point;
    };

    constexpr Plane() = default;
    constexpr Plane(double a_, double b_, double c_, double d_) : a(a_), b(b_), c(c_), d(d_) {}
    // The plane through point with the given normal.
    Plane(const kmt::Vector3D &normal, const kmt::Vector3D &point);

    // Forward hits only (t >= 0). A ray lying in the plane hits at its origin;
    // a miss gives (false, zero vector).
    RayHit IntersectRay(const kmt::Ray &ray) const;
};
