#pragma once

#include "core/Vector3D.h"

// Camera-side rotation quaternion stored w last; identity (0, 0, 0, 1).
// Built from an angle and an axis or as the shortest turn between two
// directions, read back as angle and axis.
class Quat {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;

    constexpr Quat() = default;
    constexpr Quat(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    Quat(double angle, const kmt::Vector3D &axis) { MakeRotate(angle, axis); }

    void MakeRotate(double angle, const kmt::Vector3D &axis) {
        SetAngleAxis(angle, axis.x, axis.y, axis.z);
    }
    // Always a unit quaternion: the axis is normalised here, and an axis
    // shorter than 1e-7 gives the identity.
    void SetAngleAxis(double angle, double ax, double ay, double az);
    // Shortest rotation turning the direction of from into that of to;
    // opposite directions give a half turn about a perpendicular axis.
    void MakeRotateBetween(const kmt::Vector3D &from, const kmt::Vector3D &to);

    // angle in [0, 2pi]; axis (0, 0, 1) when there is no vector part.
    void GetAngleAxis(double &angle, double &ax, double &ay, double &az) const;
    void GetRotate(double &angle, kmt::Vector3D &axis) const {
        GetAngleAxis(angle, axis.x, axis.y, axis.z);
    }

    kmt::Vector3D Rotate(const kmt::Vector3D &v) const;
};
