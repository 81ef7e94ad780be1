/*
 * Turns a normal and a point into plane coefficients, and finds where a ray meets the plane by
 * solving one linear equation for t.
 */
#include "core/Plane.h"

#include <cmath>

Plane::Plane(const kmt::Vector3D &normal, const kmt::Vector3D &point)
    : a(normal.x), b(normal.y), c(normal.z), d(-normal.Dot(point)) {}

Plane::RayHit Plane::IntersectRay(const kmt::Ray &ray) const {
    const kmt::Vector3D n(a, b, c);
    const double side = n.Dot(ray.origin) + d;
    const double denom = n.Dot(ray.direction);
    if (std::fabs(denom) < 1e-8) {
        // Parallel: only a ray lying exactly in the plane touches it.
        if (side == 0.0)
            return {true, ray.origin};
        return {false, kmt::kZeroVector3D};
    }
    // For plane z = 0, origin z 5 and direction z -2, t is 2.5.
    const double t = -side / denom;
    if (t < 0.0)
        return {false, kmt::kZeroVector3D};
    return {true, ray.origin + ray.direction * t};
}
