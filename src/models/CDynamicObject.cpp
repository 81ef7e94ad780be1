#include "models/CDynamicObject.h"

#include "core/MathConstants.h"
#include "scene/NodeVisitor.h"

long CDynamicObject::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDynamicObject &node) {
    return apply(static_cast<CRenderable &>(node));
}

CDynamicObject::CDynamicObject(const kmt::Vector3D &position, double scale, HeightStyleCode style,
                               const wchar_t *description)
    : CRenderable(description), m_scale(scale) {
    m_position = position;
    SetHeightStyle(style);
}

long CDynamicObject::SetFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_fileName = path;
    return 0;
}

double CDynamicObject::GetTurnSpeed() const {
    return m_turnSpeed * kmt::math::kRadToDeg;
}

void CDynamicObject::AppendWaypoint(const DynamicWaypoint &waypoint) {
    ScopedLock lock(*this);
    m_waypoints.push_back(waypoint);
}

void CDynamicObject::RestartRoute(int32_t index) {
    ScopedLock lock(*this);
    if (index >= 0 && index <= static_cast<int32_t>(m_waypoints.size()))
        m_currentWaypoint = index;
}
