#include "core/Quat.h"

#include <cmath>

namespace {
// Squared lengths within this band of 1 count as unit and are not rescaled.
constexpr double kUnitBand = 1e-7;
constexpr double kMinimumAxis = 1e-7;
} // namespace

void Quat::SetAngleAxis(double angle, double ax, double ay, double az) {
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    if (length < kMinimumAxis) {
        *this = Quat();
        return;
    }
    const double k = std::sin(angle * 0.5) / length;
    x = ax * k;
    y = ay * k;
    z = az * k;
    w = std::cos(angle * 0.5);
}

void Quat::MakeRotateBetween(const kmt::Vector3D &from, const kmt::Vector3D &to) {
    kmt::Vector3D a = from, b = to;
    const double a2 = a.LengthSquared();
    double aLength = 1.0;
    if (a2 < 1.0 - kUnitBand || a2 > 1.0 + kUnitBand) {
        aLength = std::sqrt(a2);
        a = a / aLength;
    }
    const double b2 = b.LengthSquared();
    if (b2 < 1.0 - kUnitBand || b2 > 1.0 + kUnitBand) {
        // Two vectors of (nearly) the same length share one square root.
        if (std::fabs(b2 - a2) < kUnitBand)
            b = b / aLength;
        else
            b = b / std::sqrt(b2);
    }

    const double d = a.Dot(b) + 1.0;
    if (d >= 1e-7) {
        const double s = std::sqrt(d * 0.5);
        const kmt::Vector3D axis = (a ^ b) / (2.0 * s);
        x = axis.x, y = axis.y, z = axis.z, w = s;
        return;
    }
    // Opposite directions: half turn about an axis perpendicular to a, taken
    // against the coordinate axis a is least aligned with.
    if (std::fabs(a.x) < 0.6) {
        const double n = std::sqrt(1.0 - a.x * a.x);
        x = 0.0, y = a.z / n, z = -a.y / n;
    } else if (std::fabs(a.y) < 0.6) {
        const double n = std::sqrt(1.0 - a.y * a.y);
        x = -a.z / n, y = 0.0, z = a.x / n;
    } else {
        const double n = std::sqrt(1.0 - a.z * a.z);
        x = a.y / n, y = -a.x / n, z = 0.0;
    }
    w = 0.0;
}

void Quat::GetAngleAxis(double &angle, double &ax, double &ay, double &az) const {
    const double length = std::sqrt(x * x + y * y + z * z);
    angle = 2.0 * std::atan2(length, w);
    if (length != 0.0) {
        ax = x / length, ay = y / length, az = z / length;
    } else {
        ax = 0.0, ay = 0.0, az = 1.0;
    }
}

kmt::Vector3D Quat::Rotate(const kmt::Vector3D &v) const {
    const kmt::Vector3D u(x, y, z);
    const kmt::Vector3D t = u ^ v;
    return v + t * (2.0 * w) + (u ^ t) * 2.0;
}
