/*
 * Tests world spheres against frustum planes held relative to the render origin, for one view or
 * the current frame's cull view.
 */
#include "core/CullingView.h"

CullingView::~CullingView() = default;

int CullingView::ClassifySphere(const kmt::Vector3D &center, double radius) const {
    const kmt::Vector3D c = center - m_renderOrigin;
    bool inside = true;
    for (unsigned i = kRight; i <= kNear; ++i) {
        const double *p = m_frustumPlanes[i];
        const double s = p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3];
        if (s <= -radius)
            return 0;
        // Written negated so that a NaN distance, which also passes the outside test, yields
        // crossing rather than inside.
        if (!(s > radius))
            inside = false;
    }
    return inside ? 2 : 1;
}

int ClassifySphereInView(const kmt::Vector3D &center, float radius) {
    const CullingView *view = g_cullingView();
    return view ? view->ClassifySphere(center, radius) : 0;
}
