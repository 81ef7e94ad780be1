#pragma once

#include "core/FrustumF.h"
#include "picking/VolumeQueryVisitor.h"

// Objects within, or reaching into, the field of view of an observer at an
// apex looking at a target: horizontal and vertical openings, cut 1 m in
// front of the apex and at the target's distance (the target lies on the far
// plane). In intersection mode a bounding sphere reaching into the pyramid
// already reports its object.
class Intersect3DFrustumVisitor : public VolumeQueryVisitor {
public:
    // Openings in radians, by absolute value, limited to 179°.
    Intersect3DFrustumVisitor(const kmt::Vector3D &apex, const kmt::Vector3D &target,
                              double horizontalAngle, double verticalAngle, uint8_t mode);

    bool IsInside(const kmt::Vector3D &world) const override;

    using VolumeQueryVisitor::apply;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CRenderable &node) override;
    long TestSphere(CInfoTreeItem &recorded, uint8_t objectMask, const kmt::Vector3D &center,
                    float radius) override;

    FrustumF frustum; // apex-relative
    kmt::Vector3D apex;
};
