#include "core/BoundingSphere.h"

void BoundingSphere::ExpandBy(const kmt::Vector3D &p) {
    if (IsEmpty()) {
        center = p;
        radius = 0.0f;
        return;
    }
    const float d = static_cast<float>(kmt::Distance(p, center));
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
