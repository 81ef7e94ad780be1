#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3D.h"
#include "scene/NodeVisitor.h"

// One hit of a tree ray query: the object's id, the distance from the ray's
// origin and the world point of the hit.
struct RayHit {
    std::string id;
    double distance = 0.0;
    kmt::Vector3D point;
};

// A ray (origin, unit direction) applied to the information tree from a
// group id; mode 0 keeps the nearest hit, 1 every hit. Hits are in
// ascending distance.
//
// Declared: no object class answers ray queries yet, so a walk over the tree
// finds no hit; objects join as their geometry queries arrive.
class IntersectRayVisitor : public NodeVisitor {
public:
    IntersectRayVisitor(const kmt::Vector3D &origin, const kmt::Vector3D &direction, int mode = 0)
        : m_origin(origin), m_direction(direction), m_mode(mode) {
        m_direction.Normalize();
    }

    const std::vector<RayHit> &Hits() const { return m_hits; }
    const kmt::Vector3D &Origin() const { return m_origin; }
    const kmt::Vector3D &Direction() const { return m_direction; }
    int Mode() const { return m_mode; }

    // Set by the caller before the walk. Declared: read by the objects'
    // ray queries once they exist. An object is tested when its visible
    // mask shares a bit with visibleMask and its pick kind with flags.
    uint8_t visibleMask = 255;
    uint32_t flags = 255;
    int32_t windowX = 0, windowY = 0;
    // The nearest hit distance of the walk; FLT_MAX when nothing was hit.
    double nearestDistance = FLT_MAX;

protected:
    std::vector<RayHit> m_hits;

private:
    kmt::Vector3D m_origin;
    kmt::Vector3D m_direction;
    int m_mode;
};
