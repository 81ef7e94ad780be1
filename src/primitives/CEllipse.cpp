/*
 * Gives a regular polygon's ring a second radius: the setter stores it under the object's lock and
 * marks the render data dirty, and MakeLocalRing later passes both radii to the base's elliptic
 * ring builder.
 */
#include "primitives/CEllipse.h"

#include <algorithm>
#include <cmath>

#include "scene/NodeVisitor.h"

using kmt::Vector3D;

long CEllipse::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CEllipse &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}

CEllipse::CEllipse(const Vector3D &centre, double radius, double radius2, int segments,
                   const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                   HeightStyleCode style, const wchar_t *description)
    : CRegularPolygon(radius, segments, lineColor, fillAlpha, fillColor, style, description) {
    // Placed before SetRadius2, which copies m_position into the bounding centre; radii 3 and -5
    // then bound at 5.
    PlaceAt(centre);
    SetRadius2(radius2);
    CreateWideBorder();
}

void CEllipse::SetRadius2(double radius) {
    ScopedLock lock(*this);
    m_radius2 = radius;
    m_bsCenter = m_position;
    m_bsRadius = float(std::max(std::fabs(m_radius), std::fabs(radius)));
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CEllipse::MakeLocalRing() {
    MakeEllipticRing(m_radius, m_radius2);
}

void CEllipse::AssignShape(const CEllipse &other) {
    CRegularPolygon::AssignShape(other);
    m_radius2 = other.m_radius2;
}
