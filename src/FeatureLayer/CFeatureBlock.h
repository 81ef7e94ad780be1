#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "FeatureLayer/CFeatureGeometry.h"
#include "FeatureLayer/FeatureAnnotation.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "FeatureLayer/GeometryLodInfo.h"
#include "FeatureLayer/GeometrySet.h"
#include "core/BoundingSphere.h"
#include "core/CLockable.h"
#include "core/Matrix4F.h"
#include "core/Ray.h"
#include "core/Vector3D.h"
#include "scene/IDrawable.h"
#include "scene/IOverlayDrawable.h"
#include "scene/ManagedObject.h"

class CFeatureLayer;
class CFeatureStyle;
class CullVisitor;
class ISceneWindow;
class Intersect2DCircleVisitor;
class Intersect2DPolygonVisitor;
class Intersect3DBoxVisitor;
class Intersect3DFrustumVisitor;
class IntersectSphereVisitor;
class IntersectViewRayVisitor;

// The seven picking slots of CFeatureBlock, declared once for every kind that
// answers them (each kind defines all seven; a slot a kind leaves empty is
// defined empty).
#define FEATURE_BLOCK_PICK_OVERRIDES                                                               \
    void PickGeometryProxy(Intersect3DFrustumVisitor &visitor) override;                           \
    void PickGeometryProxy(Intersect3DBoxVisitor &visitor) override;                               \
    void PickGeometryProxy(Intersect2DPolygonVisitor &visitor) override;                           \
    void PickGeometryProxy(Intersect2DCircleVisitor &visitor) override;                            \
    void PickGeometryProxy(IntersectSphereVisitor &visitor) override;                              \
    void PickGeometryProxy(IntersectViewRayVisitor &visitor) override;                             \
    void PickGeometryProxy(const kmt::Ray &ray, std::list<PickedGeometry> &hits) override;

// A feature a block's ray query hit.
struct PickedGeometry {
    unsigned featureId = 0;
    float distance = 0.0f;
};

// The features of one cell of a feature layer's grid, built from one
// feature-block record on the feature-block loader thread. The base of the
// block kinds: identity, bounds, block matrix, annotation labels, feature-id
// and focus sets, the altitude-refinement schedule and the clean-up contract.
// The block lock guards the scene, the feature ids, the label placement and
// the operations the render and host threads may run at once; the layer
// lock is always taken before it.
class CFeatureBlock : public CLockable,
                      public ManagedObject,
                      public IDrawable,
                      public IOverlayDrawable {
public:
    ~CFeatureBlock() override = default;
    CFeatureBlock(const CFeatureBlock &) = delete;
    CFeatureBlock &operator=(const CFeatureBlock &) = delete;

    // Parses a record and builds the block of the kind the layer's style
    // names; null for a null layer, a layer without style, a record older
    // than version 3, a FeatureType no kind registered or a kind with
    // nothing to show. Runs under the feature-build lock. Style conversion
    // errors (VariantConversionError) pass through to the loader.
    static CFeatureBlock *Create(ISceneWindow *scene, int64_t blockId, CFeatureLayer *layer,
                                 const uint8_t *data, int32_t length);

    ISceneWindow *GetScene() const { return m_scene; }
    void SetScene(ISceneWindow *scene);
    CFeatureLayer *GetLayer() const { return m_layer; }
    int64_t GetID() const { return m_blockId; }
    const BoundingSphere &GetGeoBound() const { return m_geoBound; }
    const kmt::Vector3D &GetCenter() const { return m_center; }
    double GetRadius() const { return m_radius; }
    double GetMinVisibleDistance() const { return m_minVisibleDistance; }
    double GetMaxVisibleDistance() const { return m_maxVisibleDistance; }
    const kmt::Matrix4F &GetBlockMatrix() const { return m_blockMatrix; }
    const std::vector<FeatureAnnotation> &GetAnnotations() const { return m_annotations; }
    const std::set<unsigned> &GetFeatureIds() const { return m_featureIds; }
    GeometrySet &GetFocusSet() { return m_focusSet; }
    uint8_t GetAltitudeMode() const { return m_altitudeMode; }
    int32_t GetOrder() const { return m_order; }
    uint8_t GetRefineLevel() const { return m_refineLevel; }
    const std::vector<GeometryLodInfo> &GetDrawRecords() const { return m_drawRecords; }

    // Restarts the altitude refinement (terrain or DEM changes).
    void SetAltitudeDirty(bool dirty);
    // Builds the east/north/up frame at the centre of the geodetic bound;
    // the argument is not used.
    void ComputeBlockMatrix(unsigned long = 0);
    // The block matrix translated to the centre relative to the view's render
    // origin, handed to the current effect. Render thread.
    void ApplyTransform();

    // The picking slots of the kinds; the base holds no pickable geometry.
    virtual void PickGeometryProxy(Intersect3DFrustumVisitor &) {}
    virtual void PickGeometryProxy(Intersect3DBoxVisitor &) {}
    virtual void PickGeometryProxy(Intersect2DPolygonVisitor &) {}
    virtual void PickGeometryProxy(Intersect2DCircleVisitor &) {}
    virtual void PickGeometryProxy(IntersectSphereVisitor &) {}
    virtual void PickGeometryProxy(IntersectViewRayVisitor &) {}
    virtual void PickGeometryProxy(const kmt::Ray &, std::list<PickedGeometry> &) {}
    // Places the labels on the ground or back at their stored positions;
    // always true.
    virtual bool OnAltitudeUpdate();
    // Whether the block holds the feature.
    virtual bool IsInside(unsigned featureId);
    // World position of a feature; the zero vector for one the block lacks.
    virtual kmt::Vector3D GetGeometryPosEP(unsigned) { return kmt::Vector3D(); }
    // Builds the kind's data from the features (read, never kept); false when
    // the block has nothing to show. Runs once, before the block is shared.
    virtual bool OnCreate(FeatureGeometryMap &features) = 0;
    // Whether the block's distance band reaches one of two switch distances.
    virtual bool IntersectTest(double a, double b);
    // Distance cull against the current view's eye, with the fade of the
    // two edge bands; distances in single precision.
    virtual bool Cull(const double &nearDistance, const double &farDistance,
                      const kmt::Vector3D &center, float radius, float &fade);
    // The kind's own part of the view's cull pass; the base takes none.
    virtual bool Cull(CullVisitor *) { return false; }

    // Unlinks the block from its layer and the terrain overlay, then deletes
    // it. The memory monitor's call.
    void OnCleanUp() override;
    // A newer block took this one's cell: its clean-up leaves the layer and
    // the window (either may be gone by then) alone.
    void Unlink() { m_unlinked.store(true); }
    bool IsUnlinked() const { return m_unlinked.load(); }
    // The refinement schedule and the annotation labels in their windows.
    void Draw() override;
    // The overlay cull: the geodetic bound against a tile rectangle.
    bool Cull(GeoRect *rect) override;
    // Takes the layer's draw order into the tile's buffer.
    void OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) override;
    IOverlayDrawable *GetOverlayDrawable() { return this; }

    // The refinement schedule's pieces: the period in milliseconds at which
    // a block refines at camera height difference h, and the eye distance
    // (beyond the block's radius) below which band i of 0..3 refines.
    static int32_t RefinementPeriod(float heightDifference, bool viewChanging);
    static double RefinementBand(double radius, int32_t band);

protected:
    CFeatureBlock(CFeatureLayer *layer, int64_t blockId);

    ISceneWindow *m_scene = nullptr;
    CFeatureLayer *m_layer;
    std::atomic<bool> m_unlinked{false};
    int64_t m_blockId;
    int32_t m_order = 0;
    // Over (altitude m, latitude rad, longitude rad) of every point.
    BoundingSphere m_geoBound;
    kmt::Vector3D m_center;
    double m_radius = 0.0;
    kmt::Matrix4F m_blockMatrix;
    double m_minVisibleDistance = 0.0;
    double m_maxVisibleDistance = 1e16;
    std::set<unsigned> m_featureIds;
    GeometrySet m_focusSet;
    std::vector<FeatureAnnotation> m_annotations;
    // One draw key per style group, filled by the kinds in group order.
    std::vector<GeometryLodInfo> m_drawRecords;
    // 0 none yet, 1 on the ground, 2 at the stored positions.
    int32_t m_annotationMode = 0;
    uint8_t m_altitudeMode = 0;
    // Where a kind's incremental altitude update resumes.
    int32_t m_altitudeCursor = 0;
    bool m_altitudeDirty = true;
    uint8_t m_refineLevel = 0;

private:
    // Annotation of one feature; adds it to `annotations` and widens the
    // running window.
    static void MakeAnnotation(const CFeatureStyle &style, CFeatureGeometry &feature,
                               std::vector<FeatureAnnotation> &annotations, double &minDistance,
                               double &maxDistance);
    void PlaceAnnotation(FeatureAnnotation &annotation, const kmt::Vector3D &position);
};
