#pragma once

#include <cmath>

#include "core/Vector3D.h"
#include "support/PlanedView.h"

namespace test {

// A camera looking straight down with a 120 degree field of view.
class NadirView : public PlanedView {
public:
    void LookDownFrom(const kmt::Vector3D &eye) {
        m_renderOrigin = eye;
        kmt::Vector3D down = -eye;
        down.Normalize();
        kmt::Vector3D east = kmt::Vector3D(0, 0, 1) ^ eye;
        east.Normalize();
        kmt::Vector3D north = eye ^ east;
        north.Normalize();
        // Inward normals of planes 60 degrees off the view direction.
        const double c = 0.5, s = std::sqrt(0.75);
        const kmt::Vector3D sides[4] = {down * s - east * c, down * s + east * c,
                                        down * s - north * c, down * s + north * c};
        for (int i = 0; i < 4; ++i) {
            kmt::Vector3D n = sides[i];
            n.Normalize();
            Plane(i, n, 0.0);
        }
        Plane(kNear, down, -1.0);
    }
};

} // namespace test
