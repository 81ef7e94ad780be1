#pragma once

#include <vector>

#include "core/Vector2D.h"
#include "picking/VolumeQueryVisitor.h"

// Objects within, or reaching into, a polygon on the ground, judged by the
// (longitude, latitude) of their points alone. A self-intersecting ring
// makes the whole query find nothing. Longitudes are not unwrapped: a ring
// across ±180° covers the long way round.
class Intersect2DPolygonVisitor : public VolumeQueryVisitor {
public:
    // The ring in the current source coordinate system, not closed.
    Intersect2DPolygonVisitor(const std::vector<kmt::Vector2D> &ring, uint8_t mode);

    bool IsInside(const kmt::Vector3D &world) const override;
    // (longitude, latitude) in radians against the ring.
    bool IsPointInside(double longitude, double latitude) const;
    // Whether the ground segment crosses an edge of the ring.
    bool IntersectsSegment(double longitude0, double latitude0, double longitude1,
                           double latitude1) const;
    // Whether an edge of the ring may cross into the box of longitudes and
    // latitudes (radians): false only when none reaches its inside, so no
    // segment within the box crosses the ring.
    bool MayCrossBox(double longitude0, double latitude0, double longitude1,
                     double latitude1) const;

    using VolumeQueryVisitor::apply;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    // Bounding sphere against the ring's enclosing sphere; no wholly-inside
    // shortcut.
    long apply(CRenderable &node) override;
    long TestSphere(CInfoTreeItem &recorded, uint8_t objectMask, const kmt::Vector3D &center,
                    float radius) override;

    // A model without mesh data offers no vertex and is kept in containment
    // mode when its sphere reaches the polygon.
    bool SkipsMeshlessModels() const override { return false; }

    kmt::Vector3D center;
    kmt::Vector3D centerDirection;
    double radius = 0.0;
    std::vector<kmt::Vector2D> ring; // (longitude, latitude), radians
    bool valid = false;
};
