#pragma once

#include <cmath>

#include "core/Float4.h"

namespace kmt {

// World positions and directions in metres (Earth-centred Cartesian).
class Vector3D {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vector3D() = default;
    constexpr Vector3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3D operator+(const Vector3D &o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3D operator-(const Vector3D &o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3D operator-() const { return {-x, -y, -z}; }
    constexpr Vector3D operator*(double s) const { return {s * x, s * y, s * z}; }
    constexpr Vector3D operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr Vector3D &operator+=(const Vector3D &o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3D &operator-=(const Vector3D &o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vector3D &operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    constexpr double Dot(const Vector3D &o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed: x ^ y = z.
    constexpr Vector3D operator^(const Vector3D &o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr void Cross(const Vector3D &o, Vector3D &out) const { out = *this ^ o; }

    // Exact comparison: 0 and -0 are equal, NaN never is.
    constexpr bool operator==(const Vector3D &o) const { return x == o.x && y == o.y && z == o.z; }

    double LengthSquared() const { return x * x + y * y + z * z; }
    double Length() const { return std::sqrt(LengthSquared()); }

    // Scales to unit length and returns the length it had; the zero vector
    // stays zero (and 0 is returned) instead of turning into NaNs.
    double Normalize() {
        const double length = Length();
        if (length > 0.0)
            *this *= 1.0 / length;
        return length;
    }

    // Packed single-precision form taken by the picking and culling kernels.
    Float4 ToFloat4() const {
        return Float4(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f);
    }
};

constexpr Vector3D operator*(double s, const Vector3D &v) {
    return v * s;
}

// The read-only degenerate result of transforms and normalisation.
inline constexpr Vector3D kZeroVector3D{};

inline double DistanceSquared(const Vector3D &a, const Vector3D &b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

inline double Distance(const Vector3D &a, const Vector3D &b) {
    return std::sqrt(DistanceSquared(a, b));
}

// Single-precision forms: each difference is rounded to float first, as the
// packed kernels see the values.
inline float DistanceSquaredF(const Vector3D &a, const Vector3D &b) {
    const double dx = static_cast<float>(a.x - b.x);
    const double dy = static_cast<float>(a.y - b.y);
    const double dz = static_cast<float>(a.z - b.z);
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

inline float DistanceF(const Vector3D &a, const Vector3D &b) {
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    const float dz = static_cast<float>(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace kmt
