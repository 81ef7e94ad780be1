#include "labels/VideoLabel.h"

#include "scene/NodeVisitor.h"

long VideoLabel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(VideoLabel &node) {
    return apply(static_cast<CRenderable &>(node));
}

_VideoLabelStruct VideoLabel::GetLabelInfo() const {
    ScopedLock lock(*this);
    return m_info;
}

void VideoLabel::SetLabelInfo(const _VideoLabelStruct &info) {
    ScopedLock lock(*this);
    m_info = info;
}

void VideoLabel::GetBasicData(double &x, double &y, double &z, HeightStyleCode &style) const {
    ScopedLock lock(*this);
    x = m_placement.x;
    y = m_placement.y;
    z = m_placement.z;
    style = m_placement.style;
}

void VideoLabel::SetBasicData(double x, double y, double z, HeightStyleCode style) {
    ScopedLock lock(*this);
    m_placement = LabelPlacement{x, y, z, style};
}
