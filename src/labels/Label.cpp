#include "labels/Label.h"

#include "scene/NodeVisitor.h"

long Label::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(Label &node) {
    return apply(static_cast<CRenderable &>(node));
}

_LabelStruct Label::GetLabelInfo() const {
    ScopedLock lock(*this);
    return m_info;
}

void Label::SetLabelInfo(const _LabelStruct &info) {
    ScopedLock lock(*this);
    m_info = info;
}

void Label::GetBasicData(double &x, double &y, double &z, HeightStyleCode &style) const {
    ScopedLock lock(*this);
    x = m_placement.x;
    y = m_placement.y;
    z = m_placement.z;
    style = m_placement.style;
}

void Label::SetBasicData(double x, double y, double z, HeightStyleCode style) {
    ScopedLock lock(*this);
    m_placement = LabelPlacement{x, y, z, style};
}
