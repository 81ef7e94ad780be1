#pragma once

#include "core/Export.h"

// Node classes of the information tree, in visit-slot order.
class ParticleEffect;
class CDrawHelperAxis;
class CDrawArray;
class CPolygonWater;
class CTerrainHole;
class CTerrainModifier;
class CTerrainVideo;
class CCharacter;
class CDynamicObject;
class CModel;
class CEllipsoid;
class CSphere;
class C3DArrow;
class CArrow;
class OverlayLabel;
class VideoLabel;
class ImageLabel;
class Label;
class CPyramid;
class CBox;
class CRectangle;
class CArc;
class CEllipse;
class CCone;
class CPipeLine;
class CCylinder;
class CRegularPolygon;
class CBuilding;
class C3DPolygon;
class C2DPolygon;
class CPolyline;
class CImageryLayer;
class CFeatureLayer;
class CSceneLayer;
class CGroup;
class CTerrainRoute;
class CRenderablePrimitive;
class CRenderable;
class CLocation;
class CInfoTreeItem;

// Every walk over the information tree: one visit per node class. A node's
// accept calls the visit of its own class; a visit a visitor does not override
// hands the node on to the visit of its base class, so a visitor overrides only
// what it cares about and still sees every object. Results: 0 handled or
// accepted, 1 rejected; the tree walk ignores them.
//
// A visitor that overrides some visits must bring the others into scope with
// `using NodeVisitor::apply;`.
class ORBELUNE_API NodeVisitor {
public:
    virtual ~NodeVisitor() = default;

    virtual long apply(ParticleEffect &node);
    virtual long apply(CDrawHelperAxis &node);
    virtual long apply(CDrawArray &node);
    virtual long apply(CPolygonWater &node);
    virtual long apply(CTerrainHole &node);
    virtual long apply(CTerrainModifier &node);
    virtual long apply(CTerrainVideo &node);
    virtual long apply(CCharacter &node);
    virtual long apply(CDynamicObject &node);
    virtual long apply(CModel &node);
    virtual long apply(CEllipsoid &node);
    virtual long apply(CSphere &node);
    virtual long apply(C3DArrow &node);
    virtual long apply(CArrow &node);
    virtual long apply(OverlayLabel &node);
    virtual long apply(VideoLabel &node);
    virtual long apply(ImageLabel &node);
    virtual long apply(Label &node);
    virtual long apply(CPyramid &node);
    virtual long apply(CBox &node);
    virtual long apply(CRectangle &node);
    virtual long apply(CArc &node);
    virtual long apply(CEllipse &node);
    virtual long apply(CCone &node);
    virtual long apply(CPipeLine &node);
    virtual long apply(CCylinder &node);
    virtual long apply(CRegularPolygon &node);
    virtual long apply(CBuilding &node);
    virtual long apply(C3DPolygon &node);
    virtual long apply(C2DPolygon &node);
    virtual long apply(CPolyline &node);
    virtual long apply(CImageryLayer &node);
    virtual long apply(CFeatureLayer &node);
    virtual long apply(CSceneLayer &node);
    // Locks the group and visits its children; returns 0.
    virtual long apply(CGroup &node);
    virtual long apply(CTerrainRoute &node);
    virtual long apply(CRenderablePrimitive &node);
    virtual long apply(CRenderable &node);
    virtual long apply(CLocation &node);
    // Does nothing; returns 0.
    virtual long apply(CInfoTreeItem &node);

protected:
    NodeVisitor() = default;
    NodeVisitor(const NodeVisitor &) = default;
    NodeVisitor &operator=(const NodeVisitor &) = default;
};
