#pragma once

#include <cstdint>
#include <functional>

#include "core/Vector3D.h"
#include "picking/RayCollisionVistor.h"

// The walking and collision record of a window: the camera's moves against
// the objects of the information tree, and the walker's placement on the
// ground. Used on the render thread by navigation.
class CameraCollision {
public:
    // Ground height (metres) under a world point.
    using GroundHeightFunction = std::function<double(const kmt::Vector3D &world)>;

    // Movement key directions.
    enum KeyDirection : int32_t { kBackward = 0, kForward = 1, kLeft = 2, kRight = 3 };

    // What every move hands over first: the eye before the move, the view
    // layout's near distance (the ray gets near + 0.5 on top of its length),
    // the tolerances and the walk height.
    void Prepare(const kmt::Vector3D &oldEye, double nearDistance, double walkHeight);

    // Moves towards q from the last position, sliding along what the
    // collision ray hits (two passes at most).
    kmt::Vector3D Slide(const kmt::Vector3D &q);
    // The walker at p, raised or lowered to the walk height above what lies
    // below it (objects of the tree, else the ground).
    kmt::Vector3D PlaceOnGround(const kmt::Vector3D &p) const;
    kmt::Vector3D SlideOnGround(const kmt::Vector3D &q) { return PlaceOnGround(Slide(q)); }

    void SetGroundHeightFunction(GroundHeightFunction function) {
        m_groundHeight = std::move(function);
    }

    int32_t m_keyDirection = kForward;
    int32_t m_previousKeyDirection = kForward;
    double m_tolerances[3] = {0.1, 0.1, 0.01};
    double m_walkHeight = 1.5;
    kmt::Vector3D m_lastPosition;
    kmt::Vector3D m_lastResolved;
    double m_near = 0.1;
    double m_nearMargin = 0.6;
    RayCollisionVistor m_visitor;

private:
    // Casts the collision ray through the tree; the visitor holds the result.
    const RayCollisionResult &Cast(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                   double length);
    double GroundHeight(const kmt::Vector3D &world) const;

    GroundHeightFunction m_groundHeight;
};
