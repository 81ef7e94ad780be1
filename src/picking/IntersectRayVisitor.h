#pragma once

#include <string>
#include <vector>

#include "core/Vector3D.h"
#include "scene/NodeVisitor.h"

// One hit of a tree ray query: the object's id and the distance from the
// ray's origin.
struct RayHit {
    std::string id;
    double distance = 0.0;
};

// A ray (origin, unit direction) applied to the information tree from the
// root id; mode 0 keeps the nearest hit. Hits are in ascending distance.
//
// Declared: no object class answers ray queries yet, so a walk over the tree
// finds no hit; objects join as their geometry queries arrive.
class IntersectRayVisitor : public NodeVisitor {
public:
    IntersectRayVisitor(const kmt::Vector3D &origin, const kmt::Vector3D &direction, int mode = 0)
        : m_origin(origin), m_direction(direction), m_mode(mode) {}

    const std::vector<RayHit> &Hits() const { return m_hits; }
    const kmt::Vector3D &Origin() const { return m_origin; }
    const kmt::Vector3D &Direction() const { return m_direction; }
    int Mode() const { return m_mode; }

private:
    kmt::Vector3D m_origin;
    kmt::Vector3D m_direction;
    int m_mode;
    std::vector<RayHit> m_hits;
};
