#pragma once

#include "picking/VolumeQueryVisitor.h"

// Objects within, or reaching into, a circle on the ground. Points are
// judged by the chord between their ground projection and the centre, so
// altitude plays no part; a point exactly at the radius is inside.
class Intersect2DCircleVisitor : public VolumeQueryVisitor {
public:
    // (x, y) in the current source coordinate system, radius in metres.
    Intersect2DCircleVisitor(double x, double y, double radius, uint8_t mode);

    bool IsInside(const kmt::Vector3D &world) const override;

    using VolumeQueryVisitor::apply;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    // Bounding sphere: objects on the far half of the globe or apart from
    // the circle are out; one wholly within is recorded without its points.
    long apply(CRenderable &node) override;
    // The gate above with the given item recorded and mask read (a
    // dynamic object recording for its embedded model).
    long TestSphere(CInfoTreeItem &recorded, uint8_t objectMask, const kmt::Vector3D &center,
                    float radius) override;

    kmt::Vector3D center;
    kmt::Vector3D centerDirection;
    double radius;
    double squaredRadius;
};
