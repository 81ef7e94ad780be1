/*
 * Answers containment, ray and triangle queries on a sphere and refits it to a point. Three
 * queries narrow to float, two of them through kernels taking a SphereF copy; ExpandBy and
 * IntersectRay compute in doubles.
 */
#include "core/Sphere.h"

#include <cmath>

#include "core/GeometryKernelsF.h"

namespace {
SphereF ToSphereF(const Sphere &s) {
    return {{float(s.center.x), float(s.center.y), float(s.center.z)}, float(s.radius)};
}
} // namespace

bool Sphere::Contains(const kmt::Vector3D &p) const {
    const float r = static_cast<float>(radius);
    return kmt::DistanceSquaredF(p, center) <= r * r;
}

void Sphere::ExpandBy(const kmt::Vector3D &p) {
    const double d = kmt::Distance(center, p);
    // No direction to grow in from the centre itself; keep the sphere rather
    // than filling it with NaNs.
    if (d == 0.0)
        return;
    // Centre 0, radius 1 and p at 3 on one axis give grown = 2 and a centre at 1, spanning -1 to
    // 3.
    const double grown = (radius + d) * 0.5;
    center = p + ((center - p) / d) * grown;
    radius = grown;
}

Sphere::RayHit Sphere::IntersectRay(const kmt::Ray &ray) const {
    const kmt::Vector3D oc = ray.origin - center;
    const double distanceSquared = oc.LengthSquared();
    if (distanceSquared <= radius * radius)
        return {true, 0.0};
    const double k = distanceSquared - radius * radius;
    const kmt::Vector3D &u = ray.direction;
    const double a = u.LengthSquared();
    const double b = 2.0 * u.Dot(oc);
    const double disc = b * b - 4.0 * a * k;
    if (disc < 0.0)
        return {false, 0.0};
    // The origin is outside here, so both roots share a sign: the smaller is the entry, and a
    // negative one puts the sphere behind.
    const double t = (-b - std::sqrt(disc)) / (2.0 * a);
    if (t < 0.0)
        return {false, 0.0};
    // t counts direction lengths: length 2 with t = 1.5 gives 3.
    return {true, (u * t).Length()};
}

bool Sphere::Intersects(const kmt::Ray &ray) const {
    float distance;
    return RayIntersectsSphereF(ray.origin.ToFloat4(), ray.direction.ToFloat4(), ToSphereF(*this),
                                distance);
}

bool Sphere::IntersectsTriangle(const kmt::Vector3D &a, const kmt::Vector3D &b,
                                const kmt::Vector3D &c) const {
    return SphereIntersectsTriangleF(ToSphereF(*this), a.ToFloat4(), b.ToFloat4(), c.ToFloat4());
}
