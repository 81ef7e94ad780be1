#pragma once

#include "core/FrameValues.h"
#include "core/Vector3D.h"

// What the cull pass needs of a view: its frustum planes and the world point
// it renders relative to. The render views derive from it and fill both when
// they build their model-view; culling code only reads them.
class CullingView {
public:
    enum FrustumPlaneIndex { kRight = 0, kLeft, kBottom, kTop, kNear, kFar, kPlaneCount };

    virtual ~CullingView() = 0;

    const kmt::Vector3D &RenderOrigin() const { return m_renderOrigin; }
    // The view's model-view matrix (GL column order) relative to the render
    // origin; the shader effects hand it to their programs.
    const float *ViewMatrix() const { return m_viewMatrix; }
    // (normal x, y, z, offset) in the frame of the render origin, unit normal
    // pointing into the frustum.
    const double *FrustumPlane(unsigned index) const { return m_frustumPlanes[index]; }

    // A world sphere against the right, left, bottom, top and near planes
    // (the far plane is not tested): 0 outside, 1 crossing, 2 inside.
    int ClassifySphere(const kmt::Vector3D &center, double radius) const;

protected:
    CullingView() = default;
    CullingView(const CullingView &) = default;
    CullingView &operator=(const CullingView &) = default;

    kmt::Vector3D m_renderOrigin;
    float m_viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double m_frustumPlanes[kPlaneCount][4] = {};
};

// The view whose cull pass is running in the calling thread's frame; null
// outside a cull pass.
inline CullingView *&g_cullingView() {
    return CurrentFrame().cullingView;
}

// ClassifySphere of g_cullingView(); 0 when no cull pass is running.
int ClassifySphereInView(const kmt::Vector3D &center, float radius);
