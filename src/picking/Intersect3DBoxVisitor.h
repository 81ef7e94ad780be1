#pragma once

#include "core/BoxF.h"
#include "core/Matrix4F.h"
#include "picking/VolumeQueryVisitor.h"

// Objects within, or reaching into, an upright box standing on a point of
// the globe: sides east-west and north-south in the tangent plane there,
// rising along the local vertical. Points are judged in three dimensions;
// faces count as inside.
class Intersect3DBoxVisitor : public VolumeQueryVisitor {
public:
    Intersect3DBoxVisitor(const kmt::Vector3D &baseCenter, double width, double depth,
                          double height, uint8_t mode);

    bool IsInside(const kmt::Vector3D &world) const override;
    // A world point in the box frame (east, north, up from the base centre).
    kmt::Vector3D ToBoxFrame(const kmt::Vector3D &world) const;

    using VolumeQueryVisitor::apply;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    // Bounding sphere against the box; objects are reported only through
    // their points.
    long apply(CRenderable &node) override;
    long TestSphere(CInfoTreeItem &recorded, uint8_t objectMask, const kmt::Vector3D &center,
                    float radius) override;

    kmt::Vector3D baseCenter;
    double width, depth, height;
    kmt::Matrix4F frame; // rows east, north, up
    BoxF box;

protected:
    bool OffersGeodeticVertices() const override { return false; }
};
