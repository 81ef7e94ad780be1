#pragma once

#include <cfloat>

#include "core/Ray.h"
#include "core/Vector3D.h"
#include "picking/IntersectVisitor.h"

class CSceneNode;

// Ray-triangle tests ignore triangles that face away from the ray. The
// camera clears it around picks made from below the ground so that terrain
// and objects are hit from behind. Render thread and host picks.
bool GetSingleSidedTriangleTest();
void SetSingleSidedTriangleTest(bool singleSided);

// Clears the single-sided test for its lifetime when asked to, and restores
// the previous value on every exit path.
class ScopedDoubleSidedPick {
public:
    explicit ScopedDoubleSidedPick(bool active);
    ~ScopedDoubleSidedPick();
    ScopedDoubleSidedPick(const ScopedDoubleSidedPick &) = delete;
    ScopedDoubleSidedPick &operator=(const ScopedDoubleSidedPick &) = delete;

private:
    bool m_active;
    bool m_previous;
};

// Result of one collision query: hit flag, distance along the ray and the
// surface normal at the hit (facing against the ray).
struct RayCollisionResult {
    bool hit = false;
    float distance = FLT_MAX;
    kmt::Vector3D normal{1.0, 0.0, 0.0};
};

// The walking camera's collision test: the move cast as two rays, offset
// sideways by the half width and upwards by the upper extent, against the
// entities of the scene layers only (every other object is passed over).
// Keeps the nearest hit in front of the camera within the reach whose
// surface faces the move. One per camera-collision record of a window,
// reset before each query; render thread.
class RayCollisionVistor : public IntersectVisitor {
public:
    RayCollisionVistor() : IntersectVisitor(1) {}

    using IntersectVisitor::apply;
    long apply(CSceneLayer &node) override;

    // Distance FLT_MAX, normal (1, 0, 0), no hit.
    void ResetResult() {
        m_result = RayCollisionResult();
        hitNode = nullptr;
    }
    // Keeps the previous ray and sets the new one (unit direction, reach).
    void SetRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction, double length);
    // The camera's three tolerances: the first is the half width, the third
    // the upper extent.
    void SetTolerances(double a, double b, double c);
    // A hit nearer than the one kept (the layer's test decides acceptance).
    void Accept(float distance, const kmt::Vector3D &normal, CSceneNode *node);

    const RayCollisionResult &Result() const { return m_result; }
    const kmt::Vector3D &Origin() const { return ray.origin; }
    const kmt::Vector3D &Direction() const { return ray.direction; }
    double Length() const { return reach; }
    const kmt::Vector3D &PreviousOrigin() const { return m_previousOrigin; }
    const kmt::Vector3D &PreviousDirection() const { return m_previousDirection; }
    double PreviousLength() const { return m_previousLength; }
    const double *Tolerances() const { return m_tolerances; }

    kmt::Ray ray;
    double reach = 0.0;
    double halfWidth = 0.1;
    double upperExtent = 0.01;
    // The spatial-index node whose entity was hit; null: no collision.
    CSceneNode *hitNode = nullptr;

private:
    kmt::Vector3D m_previousOrigin, m_previousDirection;
    double m_previousLength = 0.0;
    double m_tolerances[3] = {0.1, 0.1, 0.01};
    RayCollisionResult m_result;
};
