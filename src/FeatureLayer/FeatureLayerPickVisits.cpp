#include "FeatureLayer/CFeatureLayer.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"

// The query visitors' visits of feature layers: each hands itself to the
// layer's picking under the layer's lock.

void CFeatureLayer::PickGeometryProxy(Intersect2DCircleVisitor &) {}
void CFeatureLayer::PickGeometryProxy(Intersect2DPolygonVisitor &) {}
void CFeatureLayer::PickGeometryProxy(Intersect3DBoxVisitor &) {}
void CFeatureLayer::PickGeometryProxy(Intersect3DFrustumVisitor &) {}
void CFeatureLayer::PickGeometryProxy(IntersectSphereVisitor &) {}
void CFeatureLayer::PickGeometryProxy(IntersectViewRayVisitor &) {}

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
    // Layers clamped to the ground are drawn into the terrain: the terrain
    // pick answers for them.
    if (!Picks(kPickFeatureLayers) || node.GetAltitudeMode() == 2)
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
