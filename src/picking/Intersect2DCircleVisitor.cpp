/*
 * Tests points and bounding spheres against a circle on the ground. TestSphere returns 1 when the
 * sphere alone settles the object and 0 when its points must decide.
 */
#include "picking/Intersect2DCircleVisitor.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "picking/PickKernels.h"
#include "scene/CRenderable.h"

using kmt::Vector3D;

Intersect2DCircleVisitor::Intersect2DCircleVisitor(double x, double y, double r, uint8_t queryMode)
    : VolumeQueryVisitor(queryMode), center(x, y, 0.0), radius(r), squaredRadius(r * r) {
    CCoordSystem::SourceToWorld(center);
    centerDirection = center;
    centerDirection.Normalize();
}

bool Intersect2DCircleVisitor::IsInside(const Vector3D &world) const {
    return DistanceSquared(ProjectToGround(world), center) <= squaredRadius;
}

long Intersect2DCircleVisitor::TestSphere(CInfoTreeItem &recorded, uint8_t objectMask, const Vector3D &objectCenter,
                      float r) {
    if (!PassesMask(objectMask))
        return 1;
    const double s = GroundArcDistance(objectCenter, centerDirection);
    if (s < 0.0)
        return 1;
    if (r + radius < s)
        return 1;
    // Wholly inside: for a circle of 100 m and a sphere of 30 m, a distance up to 70 records the
    // object at once, and one above 70 and up to 130 stays undecided.
    if (radius - r > 0.0 && radius - r >= s) {
        Record(recorded);
        return 1;
    }
    return 0;
}

long Intersect2DCircleVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    return TestSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius());
}
