#pragma once

#include "core/Vector3D.h"

// Bounding volume of renderables, grown point by point. A negative (or NaN)
// radius means empty.
struct BoundingSphere {
    kmt::Vector3D center;
    float radius = -1.0f;

    BoundingSphere() = default;
    BoundingSphere(const kmt::Vector3D &center_, float radius_)
        : center(center_), radius(radius_) {}

    bool IsEmpty() const { return !(radius >= 0.0f); }
    void MakeEmpty() { radius = -1.0f; }

    // Grows just enough to take in p; a point inside changes nothing.
    void ExpandBy(const kmt::Vector3D &p);
    // Grows just enough to take in s; an empty s changes nothing.
    void ExpandBySphere(const BoundingSphere &s);

    // The sphere through the corners of the box from low to high (empty when
    // the box is, low above high on some axis). Bounds many points at the cost
    // of their minima and maxima, where growing point by point takes a square
    // root per point.
    static BoundingSphere AroundBox(const kmt::Vector3D &low, const kmt::Vector3D &high);
};
