#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3D.h"
#include "scene/NodeVisitor.h"

// Collects the ids of the tree objects inside or touching the frustum from an
// apex towards a target (openings in radians), for the viewshed's occluders.
//
// Declared: no object class answers frustum queries yet, so a walk over the
// tree collects no id.
class Intersect3DFrustumVisitor : public NodeVisitor {
public:
    Intersect3DFrustumVisitor(const kmt::Vector3D &apex, const kmt::Vector3D &target,
                              double horizontalOpening, double verticalOpening, uint8_t mode)
        : m_apex(apex), m_target(target), m_horizontal(horizontalOpening),
          m_vertical(verticalOpening), m_mode(mode) {}

    const std::vector<std::string> &Ids() const { return m_ids; }
    const kmt::Vector3D &Apex() const { return m_apex; }
    const kmt::Vector3D &Target() const { return m_target; }
    double HorizontalOpening() const { return m_horizontal; }
    double VerticalOpening() const { return m_vertical; }
    uint8_t Mode() const { return m_mode; }

private:
    kmt::Vector3D m_apex, m_target;
    double m_horizontal, m_vertical;
    uint8_t m_mode;
    std::vector<std::string> m_ids;
};
