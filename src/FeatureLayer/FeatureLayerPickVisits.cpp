/*
 * Answers spatial queries against the feature blocks a layer holds. A visitor's apply takes the
 * layer's lock and calls the PickGeometryProxy overload for its own type, which checks the visible
 * mask and then goes through OfferBlocks. Each overload supplies a cheap test of a block's
 * bounding sphere, and the blocks that pass are handed the visitor itself. An apply returns 0 once
 * the layer has been asked and 1 when it was passed over.
 */
#include "FeatureLayer/CFeatureLayer.h"

#include <algorithm>
#include <cmath>

#include "FeatureLayer/CFeatureBlock.h"
#include "core/CCoordSystem.h"
#include "core/GeometryKernelsF.h"
#include "core/Sphere.h"
#include "picking/PickKernels.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"

// The query visitors' visits of feature layers: each hands itself to the
// layer's picking under the layer's lock.

void CFeatureLayer::OfferBlocks(
    const std::function<bool(const kmt::Vector3D &, double)> &prefilter,
    const std::function<void(CFeatureBlock &)> &pick) {
    // The layer's lock comes first, then the block table's. The apply functions already hold the
    // layer's lock on this thread, so this relies on the lock being re-entrant.
    ScopedLock lock(*this);
    ScopedLock blocks(&m_blockLock);
    // Entries whose block is not built yet are skipped. The bounds come from the linker, so the
    // prefilter never touches the block.
    for (auto &[id, entry] : m_blockTable)
        if (entry.block && prefilter(entry.linker.worldCenter, entry.linker.boundRadius))
            pick(*entry.block);
}

void CFeatureLayer::PickGeometryProxy(IntersectViewRayVisitor &visitor) {
    if (!visitor.PassesMask(m_visibleMask))
        return;
    OfferBlocks(
        [&](const kmt::Vector3D &center, double r) {
            return Sphere(r, center).Intersects(visitor.ray);
        },
        [&](CFeatureBlock &block) { block.PickGeometryProxy(visitor); });
}

void CFeatureLayer::PickGeometryProxy(IntersectSphereVisitor &visitor) {
    if (!visitor.PassesMask(m_visibleMask))
        return;
    OfferBlocks(
        [&](const kmt::Vector3D &center, double r) {
            // Squares are compared to spare a root: with r = 300 and a query radius of 200 the
            // reach is 500, and a centre 400 away passes (250000 >= 160000).
            const double reach = r + visitor.sphere.radius;
            return reach * reach >= DistanceSquared(center, visitor.sphere.center);
        },
        [&](CFeatureBlock &block) { block.PickGeometryProxy(visitor); });
}

void CFeatureLayer::PickGeometryProxy(Intersect2DCircleVisitor &visitor) {
    if (!visitor.PassesMask(m_visibleMask))
        return;
    OfferBlocks(
        [&](const kmt::Vector3D &center, double r) {
            const double reach = r + visitor.radius;
            return reach * reach >= DistanceSquared(visitor.center, ProjectToGround(center));
        },
        [&](CFeatureBlock &block) { block.PickGeometryProxy(visitor); });
}

void CFeatureLayer::PickGeometryProxy(Intersect2DPolygonVisitor &visitor) {
    if (!visitor.PassesMask(m_visibleMask))
        return;
    OfferBlocks(
        [&](const kmt::Vector3D &center, double r) {
            // The dot product of the two unit directions is the cosine of the angle between them.
            // Rounding can push it just past 1, where acos would give NaN and the block would be
            // lost, hence the min. A negative cosine, more than 90 degrees apart, is refused
            // whatever the radii.
            kmt::Vector3D direction = center;
            direction.Normalize();
            const double c = direction.Dot(visitor.centerDirection);
            // Both sides in metres: the cell and the polygon reach across
            // the arc between their centres.
            return c >= 0.0 &&
                   r + visitor.radius >= CCoordSystem::kEarthRadius * std::acos(std::min(c, 1.0));
        },
        [&](CFeatureBlock &block) { block.PickGeometryProxy(visitor); });
}

void CFeatureLayer::PickGeometryProxy(Intersect3DBoxVisitor &visitor) {
    if (!visitor.PassesMask(m_visibleMask))
        return;
    OfferBlocks(
        [&](const kmt::Vector3D &center, double r) {
            // The move into the box's frame is done in doubles and only the result is narrowed: at
            // 6.4 million metres from the origin neighbouring floats lie half a metre apart.
            const kmt::Vector3D local = visitor.ToBoxFrame(center);
            const SphereF sphere{{float(local.x), float(local.y), float(local.z)}, float(r)};
            return BoxIntersectsSphereF(sphere, visitor.box);
        },
        [&](CFeatureBlock &block) { block.PickGeometryProxy(visitor); });
}

void CFeatureLayer::PickGeometryProxy(Intersect3DFrustumVisitor &visitor) {
    if (!visitor.PassesMask(m_visibleMask))
        return;
    OfferBlocks(
        [&](const kmt::Vector3D &center, double r) {
            // Subtracting the apex before narrowing to float keeps the precision near the viewer.
            const kmt::Vector3D local = center - visitor.apex;
            const SphereF sphere{{float(local.x), float(local.y), float(local.z)}, float(r)};
            return FrustumIntersectsSphereF(sphere, visitor.frustum) != 0;
        },
        [&](CFeatureBlock &block) { block.PickGeometryProxy(visitor); });
}

namespace {
template <class Visitor> long PickUnderLock(CFeatureLayer &layer, Visitor &visitor) {
    ScopedLock lock(layer);
    layer.PickGeometryProxy(visitor);
    return 0;
}
} // namespace

long Intersect2DCircleVisitor::apply(CFeatureLayer &node) {
    return PickUnderLock(node, *this);
}

long Intersect2DPolygonVisitor::apply(CFeatureLayer &node) {
    // An invalid polygon leaves the layer unasked and unlocked.
    return valid ? PickUnderLock(node, *this) : 1;
}

long Intersect3DBoxVisitor::apply(CFeatureLayer &node) {
    return PickUnderLock(node, *this);
}

long Intersect3DFrustumVisitor::apply(CFeatureLayer &node) {
    return PickUnderLock(node, *this);
}

long IntersectSphereVisitor::apply(CFeatureLayer &node) {
    return PickUnderLock(node, *this);
}

long IntersectViewRayVisitor::apply(CFeatureLayer &node) {
    // A clamped layer is asked as well: its solid shapes, models and icons
    // stand in 3D, while its draped blocks hold no 3D records and answer
    // nothing (the terrain pick answers for what they paint).
    if (!Picks(kPickFeatureLayers))
        return 1;
    return PickUnderLock(node, *this);
}

long IntersectRayVisitor::apply(CFeatureLayer &node) {
    if (!Picks(kPickFeatureLayers))
        return 1;
    ScopedLock lock(node);
    node.PickGeometryProxy(ray, hits, nearest, mode, visibleMask);
    return 0;
}
