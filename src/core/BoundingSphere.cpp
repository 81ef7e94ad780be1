#include "core/BoundingSphere.h"

#include <algorithm>
#include <cmath>

void BoundingSphere::ExpandBy(const kmt::Vector3D &p) {
    if (IsEmpty()) {
        center = p;
        radius = 0.0f;
        return;
    }
    // A point within the radius changes nothing: told apart without the
    // square root (the float radius squared is exact in double, and the
    // rounded root of a square at most r*r is at most r).
    const double squared = kmt::DistanceSquared(p, center);
    if (squared <= double(radius) * double(radius))
        return;
    const float d = static_cast<float>(std::sqrt(squared));
    if (d > radius) {
        const float k = (d - radius) * 0.5f;
        center += (p - center) * (double(k) / d);
        radius += k;
    }
}

void BoundingSphere::ExpandBySphere(const BoundingSphere &s) {
    if (s.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = s;
        return;
    }
    const double d = kmt::Distance(s.center, center);
    if (s.radius + d <= radius)
        return;
    if (s.radius < radius + d) {
        const double grown = (radius + d + s.radius) * 0.5;
        center += (s.center - center) * ((grown - radius) / d);
        radius = static_cast<float>(grown);
        return;
    }
    *this = s;
}

BoundingSphere BoundingSphere::AroundBox(const kmt::Vector3D &low, const kmt::Vector3D &high) {
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z))
        return BoundingSphere();
    const kmt::Vector3D center = (low + high) * 0.5;
    const double reach = std::max(kmt::Distance(center, low), kmt::Distance(center, high));
    // The radius is single precision: one step up keeps every corner inside
    // whatever the rounding of the centre and of the distances.
    const float radius = reach > 0.0 ? std::nextafter(static_cast<float>(reach), INFINITY) : 0.0f;
    return BoundingSphere(center, radius);
}
