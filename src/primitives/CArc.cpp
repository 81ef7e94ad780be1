#include "primitives/CArc.h"

#include "scene/NodeVisitor.h"

long CArc::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CArc &node) {
    return apply(static_cast<CEllipse &>(node));
}

CArc::CArc(const kmt::Vector3D &centre, double radius, double radius2, double startAngle,
           double endAngle, int segments, const unsigned long &lineColor, double fillAlpha,
           const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description)
    : CEllipse(centre, radius, radius2, segments, lineColor, fillAlpha, fillColor, style,
               description),
      m_startAngle(startAngle), m_endAngle(endAngle) {}
