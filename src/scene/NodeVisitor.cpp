#include "scene/NodeVisitor.h"

#include "scene/AllNodeClasses.h"

// Each default hands the node to the visit of its base class in the chain.

long NodeVisitor::apply(ParticleEffect &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CDrawHelperAxis &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CDrawArray &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CPolygonWater &node) {
    return apply(static_cast<C2DPolygon &>(node));
}
long NodeVisitor::apply(CTerrainHole &node) {
    return apply(static_cast<C2DPolygon &>(node));
}
long NodeVisitor::apply(CTerrainModifier &node) {
    return apply(static_cast<C2DPolygon &>(node));
}
long NodeVisitor::apply(CTerrainVideo &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CCharacter &node) {
    return apply(static_cast<CDynamicObject &>(node));
}
long NodeVisitor::apply(CDynamicObject &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CModel &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CEllipsoid &node) {
    return apply(static_cast<CSphere &>(node));
}
long NodeVisitor::apply(CSphere &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}
long NodeVisitor::apply(C3DArrow &node) {
    return apply(static_cast<CArrow &>(node));
}
long NodeVisitor::apply(CArrow &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}
long NodeVisitor::apply(OverlayLabel &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
long NodeVisitor::apply(VideoLabel &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(ImageLabel &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(Label &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CPyramid &node) {
    return apply(static_cast<CRectangle &>(node));
}
long NodeVisitor::apply(CBox &node) {
    return apply(static_cast<CRectangle &>(node));
}
long NodeVisitor::apply(CRectangle &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}
long NodeVisitor::apply(CArc &node) {
    return apply(static_cast<CEllipse &>(node));
}
long NodeVisitor::apply(CEllipse &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}
long NodeVisitor::apply(CCone &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}
long NodeVisitor::apply(CPipeLine &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}
long NodeVisitor::apply(CCylinder &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}
long NodeVisitor::apply(CRegularPolygon &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}
long NodeVisitor::apply(CBuilding &node) {
    return apply(static_cast<C3DPolygon &>(node));
}
long NodeVisitor::apply(C3DPolygon &node) {
    return apply(static_cast<C2DPolygon &>(node));
}
long NodeVisitor::apply(C2DPolygon &node) {
    return apply(static_cast<CPolyline &>(node));
}
long NodeVisitor::apply(CPolyline &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}
long NodeVisitor::apply(CImageryLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
long NodeVisitor::apply(CFeatureLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
long NodeVisitor::apply(CSceneLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}

long NodeVisitor::apply(CGroup &node) {
    ScopedLock lock(node);
    node.traverse(*this);
    return 0;
}

long NodeVisitor::apply(CTerrainRoute &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
long NodeVisitor::apply(CRenderablePrimitive &node) {
    return apply(static_cast<CRenderable &>(node));
}
long NodeVisitor::apply(CRenderable &node) {
    return apply(static_cast<CLocation &>(node));
}
long NodeVisitor::apply(CLocation &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
long NodeVisitor::apply(CInfoTreeItem &) {
    return 0;
}
