/*
 * Re-applies heights above the ground to positioned items, each read and written back under one
 * hold of the item's lock.
 */
#include "scene/UpdateAltitudeStateVisitor.h"

#include "core/CCoordSystem.h"
#include "scene/CLocation.h"
#include "scene/SceneWindow.h"

double UpdateAltitudeStateVisitor::HeightAboveGround(CLocation &node) {
    double x, y, z, yaw, pitch, roll;
    uint32_t flags = PositionFlags::kHeightAboveGround;
    node.GetPositionEx(x, y, z, yaw, pitch, roll, flags);
    return z;
}

void UpdateAltitudeStateVisitor::KeepHeightAboveGround(CLocation &node) {
    // An absolute height does not depend on the terrain, so there is nothing to re-apply.
    if (node.GetHeightStyle() == HeightAbsolute)
        return;
    const double height = HeightAboveGround(node);
    // The zeros are placeholders: the flags keep x, y and the angles, and only the height is
    // taken.
    node.SetPosition(0.0, 0.0, height, 0.0, 0.0, 0.0, kReapplyHeightFlags);
}

long UpdateAltitudeStateVisitor::apply(CLocation &node) {
    if (!m_scene)
        return kNoScene;
    ScopedLock lock(node);
    KeepHeightAboveGround(node);
    return kHandled;
}
