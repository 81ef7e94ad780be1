#pragma once

#include <cmath>

#include "core/Vector3D.h"
#include "support/PlanedView.h"

namespace test {

// The frustum of a camera flying over the ground and looking ahead: pitched
// down from the horizon, a field of view of twice the half angles.
class FlightView : public PlanedView {
public:
    // `ahead`: the direction of flight (any length, need not be level).
    void LookAhead(const kmt::Vector3D &eye, const kmt::Vector3D &ahead, double pitchDegrees,
                   double halfWidthDegrees, double halfHeightDegrees) {
        constexpr double kRad = 3.14159265358979323846 / 180.0;
        m_renderOrigin = eye;
        kmt::Vector3D up = eye;
        up.Normalize();
        kmt::Vector3D level = ahead - up * ahead.Dot(up);
        level.Normalize();
        const double pitch = pitchDegrees * kRad;
        const kmt::Vector3D forward = level * std::cos(pitch) - up * std::sin(pitch);
        kmt::Vector3D right = forward ^ up;
        right.Normalize();
        kmt::Vector3D top = right ^ forward;
        top.Normalize();
        const double cw = std::cos(halfWidthDegrees * kRad), sw = std::sin(halfWidthDegrees * kRad);
        const double ch = std::cos(halfHeightDegrees * kRad), sh = std::sin(halfHeightDegrees * kRad);
        // Inward normals of the four side planes through the eye.
        const kmt::Vector3D sides[4] = {right * cw + forward * sw, right * -cw + forward * sw,
                                        top * ch + forward * sh, top * -ch + forward * sh};
        for (int i = 0; i < 4; ++i)
            Plane(i, sides[i], 0.0);
        Plane(kNear, forward, -1.0);
    }
};

} // namespace test
