#pragma once

#include "core/CullingView.h"
#include "core/Vector3D.h"

namespace test {

// A culling view whose frustum a test sets plane by plane (inward normals).
class PlanedView : public CullingView {
protected:
    void Plane(int index, const kmt::Vector3D &normal, double offset) {
        m_frustumPlanes[index][0] = normal.x;
        m_frustumPlanes[index][1] = normal.y;
        m_frustumPlanes[index][2] = normal.z;
        m_frustumPlanes[index][3] = offset;
    }
};

} // namespace test
