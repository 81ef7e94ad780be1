#pragma once

#include <cfloat>

#include "core/Vector3D.h"
#include "scene/NodeVisitor.h"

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

// Result of one collision ray: hit flag, distance along the ray and the
// surface normal at the hit.
struct RayCollisionResult {
    bool hit = false;
    float distance = FLT_MAX;
    kmt::Vector3D normal{1.0, 0.0, 0.0};
};

// The collision ray of the walking camera, applied to the information tree
// from the root. Takes three tolerances (the camera uses 0.1, 0.1 and 0.01).
//
// Declared: no object class answers collision queries yet, so a walk over
// the tree leaves the result at "no hit"; objects join as their geometry
// queries arrive.
class RayCollisionVistor : public NodeVisitor {
public:
    RayCollisionVistor() = default;

    // Distance FLT_MAX, normal (1, 0, 0), no hit.
    void ResetResult() { m_result = RayCollisionResult(); }
    // Keeps the previous ray and sets the new one (unit direction, length).
    void SetRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction, double length);
    void SetTolerances(double a, double b, double c);

    const RayCollisionResult &Result() const { return m_result; }
    const kmt::Vector3D &Origin() const { return m_origin; }
    const kmt::Vector3D &Direction() const { return m_direction; }
    double Length() const { return m_length; }
    const kmt::Vector3D &PreviousOrigin() const { return m_previousOrigin; }
    const kmt::Vector3D &PreviousDirection() const { return m_previousDirection; }
    double PreviousLength() const { return m_previousLength; }
    const double *Tolerances() const { return m_tolerances; }

private:
    kmt::Vector3D m_origin, m_direction;
    double m_length = 0.0;
    kmt::Vector3D m_previousOrigin, m_previousDirection;
    double m_previousLength = 0.0;
    double m_tolerances[3] = {0.1, 0.1, 0.01};
    RayCollisionResult m_result;
};
