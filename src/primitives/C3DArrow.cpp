#include "primitives/C3DArrow.h"

#include "scene/NodeVisitor.h"

long C3DArrow::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(C3DArrow &node) {
    return apply(static_cast<CArrow &>(node));
}

C3DArrow::C3DArrow(const kmt::Vector3D &tail, double length, int arrowStyle, double height,
                   const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                   HeightStyleCode style, const wchar_t *description)
    : CArrow(tail, length, arrowStyle, lineColor, fillAlpha, fillColor, style, description),
      m_height(height) {
    m_dimension = kSolid;
}
