#pragma once

#include "core/CullingView.h"
#include "core/Vector3D.h"

// A view whose frustum holds everything, with its eye where the test puts it:
// what the cull pass keeps then depends on the objects alone.
class WideView : public CullingView {
public:
    explicit WideView(const kmt::Vector3D &eye) {
        m_renderOrigin = eye;
        for (auto &plane : m_frustumPlanes)
            plane[3] = 1e12;
    }
};

// Sets the view being culled for the scope's duration.
class CullingViewScope {
public:
    explicit CullingViewScope(CullingView *view) { g_cullingView() = view; }
    ~CullingViewScope() { g_cullingView() = nullptr; }
    CullingViewScope(const CullingViewScope &) = delete;
    CullingViewScope &operator=(const CullingViewScope &) = delete;
};
