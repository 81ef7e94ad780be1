#include "primitives/CSphere.h"

#include "scene/NodeVisitor.h"

long CSphere::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CSphere &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CSphere::CSphere(const kmt::Vector3D &centre, double radius, SphereStyle sphereStyle, int density,
                 const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                 HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description), m_radius(radius),
      m_sphereStyle(sphereStyle), m_density(density) {
    m_dimension = kSolid;
    SetBgAlpha(fillAlpha);
    PlaceAt(centre);
}
