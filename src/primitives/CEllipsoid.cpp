#include "primitives/CEllipsoid.h"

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
              description),
      m_radius2(radius2), m_radius3(radius3) {}
