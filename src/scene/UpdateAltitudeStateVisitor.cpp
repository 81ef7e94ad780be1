#include "scene/UpdateAltitudeStateVisitor.h"

#include "core/CCoordSystem.h"
#include "scene/AllNodeClasses.h"
#include "scene/SceneWindow.h"

namespace {

constexpr long kHandled = 0;
constexpr long kNoScene = 1;
// Keep x, y and the angles; the altitude is a height above the ground.
constexpr uint32_t kReapplyHeightFlags = 0x103B;

double HeightAboveGround(CLocation &node) {
    double x, y, z, yaw, pitch, roll;
    uint32_t flags = PositionFlags::kHeightAboveGround;
    node.GetPositionEx(x, y, z, yaw, pitch, roll, flags);
    return z;
}

} // namespace

void UpdateAltitudeStateVisitor::KeepHeightAboveGround(CLocation &node) {
    if (node.GetHeightStyle() == HeightAbsolute)
        return;
    const double height = HeightAboveGround(node);
    node.SetPosition(0.0, 0.0, height, 0.0, 0.0, 0.0, kReapplyHeightFlags);
}

long UpdateAltitudeStateVisitor::apply(CLocation &node) {
    if (!m_scene)
        return kNoScene;
    ScopedLock lock(node);
    KeepHeightAboveGround(node);
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CPolyline &node) {
    apply(static_cast<CRenderable &>(node));
    if (node.GetHeightStyle() != HeightAbsolute) {
        ScopedLock lock(node);
        node.SetFlags(node.GetFlags() | LocationFlags::kRenderDataDirty);
    }
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CDynamicObject &node) {
    if (!m_scene)
        return kNoScene;
    ScopedLock lock(node);
    // Its waypoints are re-placed by the moving-object family.
    KeepHeightAboveGround(node);
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CTerrainRoute &) {
    // A route's waypoints are re-placed by the camera-route family.
    return m_scene ? kHandled : kNoScene;
}

long UpdateAltitudeStateVisitor::apply(CTerrainVideo &node) {
    if (!m_scene)
        return kNoScene;
    ScopedLock lock(node);
    const bool relative = node.GetHeightStyle() == HeightRelativeToGround;
    const double height = relative ? HeightAboveGround(node) : 0.0;
    kmt::Vector3D geodetic = node.GetPosition();
    WorldToGeodetic(geodetic);
    // The ground height is 0 while the terrain is not shown.
    node.SetTerrainAltitude(
        m_terrainShown ? m_scene->GetGroundHeight(geodetic.z, geodetic.y, GroundHeightFinest)
                       : 0.0);
    node.UpdateRenderData();
    if (relative)
        node.SetPosition(0.0, 0.0, height, 0.0, 0.0, 0.0, kReapplyHeightFlags);
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CFeatureLayer &node) {
    node.SetDEMMode(m_terrainShown);
    return kHandled;
}

long UpdateAltitudeStateVisitor::apply(CSceneLayer &) {
    return kHandled;
}
