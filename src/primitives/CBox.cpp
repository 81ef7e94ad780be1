#include "primitives/CBox.h"

#include "scene/NodeVisitor.h"

long CBox::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CBox &node) {
    return apply(static_cast<CRectangle &>(node));
}

CBox::CBox(const kmt::Vector3D &centre, double width, double depth, double height, double yaw,
           const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
           HeightStyleCode style, const wchar_t *description)
    : CRectangle(centre, width, depth, lineColor, fillAlpha, fillColor, style, description),
      m_height(height) {
    m_dimension = kSolid;
    m_yaw = yaw;
}
