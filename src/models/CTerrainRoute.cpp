#include "models/CTerrainRoute.h"

#include "scene/NodeVisitor.h"

long CTerrainRoute::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainRoute &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}

CTerrainRoute::CTerrainRoute(HeightStyleCode style, const wchar_t *description)
    : CInfoTreeItem(description), m_heightStyle(style) {}

void CTerrainRoute::AppendStoredWaypoint(const CRouteWaypoint &waypoint,
                                         const kmt::Vector3D &tangent) {
    ScopedLock lock(*this);
    m_spline.SetAutoCompute(false);
    m_waypoints.push_back(waypoint);
    m_spline.AddPoint(waypoint.position);
    m_spline.AddTangent(tangent);
}

const Spline &CTerrainRoute::GetTangentSpline() {
    ScopedLock lock(*this);
    if (m_waypointsChanged) {
        m_spline.ComputeTangents();
        m_waypointsChanged = false;
    }
    return m_spline;
}
