#include "primitives/CPipeLine.h"

#include "scene/NodeVisitor.h"

long CPipeLine::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPipeLine &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}

CPipeLine::CPipeLine(const kmt::Vector3D &start, const kmt::Vector3D &end, double radius,
                     int segments, double startOffset, double endOffset, double fillAlpha,
                     const unsigned long &fillColor, HeightStyleCode style,
                     const wchar_t *description)
    : CRegularPolygon((start + end) * 0.5, radius, segments, 0x00FF00ul, fillAlpha, fillColor,
                      style, description),
      m_start(start), m_end(end), m_startOffset(startOffset), m_endOffset(endOffset) {
    m_dimension = kSolid;
    SetFgAlpha(0.0);
}
