#pragma once

#include <cstdint>
#include <vector>

#include "core/FrustumF.h"
#include "core/Matrix4D.h"
#include "core/Vector3D.h"
#include "viewer/VolumeItem.h"

// What an observer cannot see inside its viewing frustum: every triangle
// facing the observer becomes the prism it hides, from 0.1 m behind the
// triangle to twice the frustum's far distance (at least 100 m, and always
// past the triangle). The viewshed analysis counts them in the stencil
// buffer. Render thread.
class VisibilityVolumes {
public:
    VisibilityVolumes() = default;
    ~VisibilityVolumes() { Clear(); }
    VisibilityVolumes(const VisibilityVolumes &) = delete;
    VisibilityVolumes &operator=(const VisibilityVolumes &) = delete;

    // The observer (world) and its unit view direction.
    void SetObserver(const kmt::Vector3D &position, const kmt::Vector3D &direction);
    // The viewing frustum with its apex at the observer, in the observer's
    // frame (world axes, observer at the origin); the extrusion length
    // becomes twice its far distance.
    void SetFrustum(const FrustumF &frustum);
    // The frustum of a view along the unit direction with the full openings
    // (radians) up to the far distance, the horizontal opening measured
    // about the local vertical `up`.
    static FrustumF FrustumAlong(const kmt::Vector3D &direction, const kmt::Vector3D &up,
                                 double horizontal, double vertical, double farDistance);
    void SetExtrusionLength(double metres) { m_extrusion = metres; }
    double ExtrusionLength() const { return m_extrusion; }

    // The volumes of one object: world triangles (three floats a vertex)
    // after the transform. A double-sided object's triangles turned away
    // from the observer hide as well.
    void AddTriangles(const float *vertices, uint32_t vertexCount, const kmt::Matrix4D &transform,
                      bool doubleSided);
    void DrawVolumes(const kmt::Vector3D &eye) const { VolumeGeometry::DrawItems(m_items, eye); }
    void Clear();
    bool HasVolumes() const { return m_hasVolumes; }
    const std::vector<VolumeItem> &Items() const { return m_items; }

private:
    std::vector<VolumeItem> m_items;
    kmt::Vector3D m_observer;
    kmt::Vector3D m_direction{1.0, 0.0, 0.0};
    double m_extrusion = 0.0;
    bool m_hasVolumes = false;
    FrustumF m_frustum{};
};
