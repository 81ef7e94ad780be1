#pragma once

#include "core/Sphere.h"
#include "picking/IntersectVisitor.h"

class CInfoTreeItem;

// Objects within (mode 1: every tested point), or reaching into (any other
// mode: any geometry), a sphere. Objects that only change or cover the
// terrain, and plain renderables without geometry of their own, are never
// found.
class IntersectSphereVisitor : public IntersectVisitor {
public:
    IntersectSphereVisitor(const kmt::Vector3D &center, double radius, uint8_t mode);

    bool Containment() const { return mode == 1; }
    // True when the object's geometry must be tested. An object whose
    // bounding sphere lies wholly inside is recorded here (containment).
    bool TestBoundingSphere(CInfoTreeItem &recorded, uint8_t objectMask,
                            const kmt::Vector3D &center, float radius);
    bool Within(const kmt::Vector3D &world) const {
        return DistanceSquared(world, sphere.center) <= sphere.radius * sphere.radius;
    }
    long Conclude(CInfoTreeItem &node, bool found);

    using IntersectVisitor::apply;
    long apply(CDrawArray &node) override;
    long apply(CTerrainVideo &node) override;
    long apply(CCharacter &node) override;
    long apply(CDynamicObject &node) override;
    long apply(CModel &node) override;
    long apply(VideoLabel &node) override;
    long apply(ImageLabel &node) override;
    long apply(Label &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CTerrainHole &node) override;
    long apply(CTerrainModifier &node) override;
    long apply(CSphere &node) override;
    long apply(CPipeLine &node) override;
    long apply(CPolyline &node) override;
    long apply(CRenderablePrimitive &node) override;

    Sphere sphere;
};
