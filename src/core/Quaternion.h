#pragma once

#include "core/Matrix3D.h"
#include "core/Vector3D.h"

// Rotation quaternion stored w first. Not normalised by itself: a unit axis
// gives a unit quaternion, anything else scales and shears what it rotates.
// Frames of positioned objects, camera aiming and navigation are built with it.
class Quaternion {
public:
    double w;
    double x;
    double y;
    double z;

    // Left uninitialised; made by FromAngleAxis or a product.
    Quaternion() = default;
    constexpr Quaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}

    // angle in radians, counter-clockwise seen from the tip of the axis.
    static Quaternion FromAngleAxis(double angle, const kmt::Vector3D &axis);

    // Hamilton product: rotating by p * q applies q first, then p.
    Quaternion operator*(const Quaternion &o) const;
    // q v q^-1 for a unit quaternion.
    kmt::Vector3D Rotate(const kmt::Vector3D &v) const;
    // R with R v == Rotate(v) for a unit quaternion.
    Matrix3D ToMatrix3D() const;
};
