/*
 * Extends the sphere to three semi-axes, which SemiAxes returns as one vector in local x, y, z
 * order. Either setter stores its value, refreshes the bounding radius from the three magnitudes
 * and marks the render data dirty. The rebuild then runs the sphere's own code and restates that
 * radius.
 */
#include "primitives/CEllipsoid.h"

#include <algorithm>
#include <cmath>

#include "scene/NodeVisitor.h"

long CEllipsoid::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CEllipsoid &node) {
    return apply(static_cast<CSphere &>(node));
}

CEllipsoid::CEllipsoid(const kmt::Vector3D &centre, double radius, double radius2, double radius3,
                       SphereStyle sphereStyle, int density, const unsigned long &lineColor,
                       double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : CSphere(centre, radius, sphereStyle, density, lineColor, fillAlpha, fillColor, style,
              description) {
    // After this call m_radius3 is still 0, so radii 2, 3 and 5 bound at 3 until the next line
    // raises it to 5.
    SetRadius2(radius2);
    SetRadius3(radius3);
}

float CEllipsoid::LargestSemiAxis() const {
    return float(std::max({std::fabs(m_radius), std::fabs(m_radius2), std::fabs(m_radius3)}));
}

void CEllipsoid::SetRadius2(double radius) {
    ScopedLock lock(*this);
    m_radius2 = radius;
    m_bsRadius = LargestSemiAxis();
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CEllipsoid::SetRadius3(double radius) {
    ScopedLock lock(*this);
    m_radius3 = radius;
    m_bsRadius = LargestSemiAxis();
    m_flags |= LocationFlags::kRenderDataDirty;
}

kmt::Vector3D CEllipsoid::SemiAxes() const {
    return kmt::Vector3D(m_radius, m_radius2, m_radius3);
}

void CEllipsoid::UpdateRenderData() {
    ScopedLock lock(*this);
    CSphere::UpdateRenderData();
    // Set after the base's rebuild, so this value stands whatever radius that rebuild left.
    m_bsRadius = LargestSemiAxis();
}

void CEllipsoid::AssignShape(const CEllipsoid &other) {
    CSphere::AssignShape(other);
    m_radius2 = other.m_radius2;
    m_radius3 = other.m_radius3;
}
