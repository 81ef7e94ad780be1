#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "FeatureLayer/CFeatureBlockRenderable.h"
#include "core/BoundingSphere.h"
#include "scene/SceneTypes.h"

class CFeatureStyle;
class CFeatureStyleRenPrim;
namespace RenderablePrimitiveStyle {
struct Orientation;
}
class CRenderablePrimitive;

// One shape of a block draped into the terrain's overlay rasters.
struct OverlayShapeRecord {
    uint32_t featureId = 0;
    // Index of the feature's key in the block's draw records.
    uint32_t group = 0;
    // The shape's first outline point in the block's overlay points, and
    // their count (0 for a kept textured shape; -1 while being built).
    int32_t firstPoint = 0;
    int32_t pointCount = -1;
    // Centre and radius of the circle enclosing the shape, radians.
    double centerLongitude = 0.0;
    double centerLatitude = 0.0;
    double radius = 0.0;
    // The textured shape, owned by the block's renderables; null when the
    // outline was kept as points.
    CRenderablePrimitive *shape = nullptr;
};

// The block kind that shows every point feature as one geometric shape, the
// shape chosen by the style's FeatureType: 6 regular polygon, 7 ellipse, 8
// arc, 9 cylinder, 10 cone, 11 rectangle, 12 box, 13 pyramid, 14 flat arrow,
// 15 solid arrow, 16 sphere. Untextured shapes are baked into the block's
// shared arrays and drawn with one triangle and one line call per style
// group; textured ones are kept as objects that draw themselves. In a layer
// clamped to the ground the flat shapes are draped into the terrain's
// overlay rasters; solid shapes of such a layer stand at their absolute
// heights (the style is left as it is).
class CFeatureBlockRenderablePrimitive : public CFeatureBlockRenderable {
public:
    // Line and fill colours of focused textured shapes.
    static constexpr uint32_t kFocusLineColor = 0xFF00FFFFu;
    static constexpr uint32_t kFocusFillColor = 0xFF000000u;
    // Textured faces of focused shapes show only their red channel.
    static constexpr uint32_t kFocusTextureMask = 0x000000FFu;

    CFeatureBlockRenderablePrimitive(CFeatureLayer *layer, int64_t blockId, uint8_t featureType);
    ~CFeatureBlockRenderablePrimitive() override;

    // The makers of FeatureTypes 6 to 16 in the block-kind registry.
    static void RegisterKinds();
    // The five flat shapes: regular polygon, ellipse, arc, rectangle, flat arrow.
    static bool IsFlatType(int32_t featureType);
    // A layer's AltitudeMode as the shapes' height style: relative to the
    // ground 0, clamped 2, absolute (and anything else) 3.
    static HeightStyleCode ConvertHeightStyle(int32_t altitudeMode);

    // Drapes the block when the layer is clamped to the ground and the
    // shapes are flat, else builds it in 3D. False without a layer.
    bool OnCreate(FeatureGeometryMap &features) override;
    // The 3D build: groups, baked arrays and kept textured shapes; false
    // only without a style. Style conversion errors pass through.
    bool BuildBlockData(FeatureGeometryMap &features);
    // The draped build: outlines as points relative to the block's geodetic
    // centre; false only without a style.
    bool BuildBlockDataOverlay(FeatureGeometryMap &features);

    // Render thread: batches (or, near a visibility limit or with features
    // in focus, feature by feature), then the kept shapes.
    void Draw() override;
    // Terrain loader thread: the fills, textured fills and outlines of the
    // draped shapes that reach the tile.
    void OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) override;
    // A draped feature's centre on the sphere; otherwise the renderable base's.
    kmt::Vector3D GetGeometryPosEP(unsigned featureId) override;

    // Region queries and ray picks over the features built in 3D; a feature
    // the layer has no proxy for is left out.
    FEATURE_BLOCK_PICK_OVERRIDES

    uint8_t GetFeatureType() const { return m_featureType; }
    bool IsFlat() const { return m_flat; }
    bool IsDoubleSided() const { return m_doubleSided; }
    const std::vector<float> &GetOverlayPoints() const { return m_overlayPoints; }
    const std::vector<OverlayShapeRecord> &GetOverlayShapes() const { return m_overlayShapes; }
    const std::vector<FeatureDrawRecord> &GetVisibleShapes() const { return m_visibleShapes; }

private:
    struct GroupedFeatures {
        // Each group's features in ascending id order, the groups in key order.
        std::map<GeometryLodInfo, std::vector<CFeatureGeometry *>> groups;
        BoundingSphere sphere;
    };
    // First pass of both builds: the groups in key order and the bounding
    // sphere of the first points (with the altitude value when `lifted`).
    void GroupFeatures(CFeatureStyle &style, FeatureGeometryMap &features, bool draped,
                       GroupedFeatures &groups);
    CRenderablePrimitive *MakeShape(CFeatureStyle &style, CFeatureGeometry &feature,
                                    const kmt::Vector3D &centre, uint32_t lineColor,
                                    double fillAlpha, uint32_t fillColor,
                                    HeightStyleCode heightStyle) const;
    // The texture settings of a textured group's shape.
    static void ApplyTexture(CRenderablePrimitive &shape, const GeometryLodInfo &key,
                             const CFeatureStyleRenPrim &look, StyleAttributeMap &attributes);
    void BakeShape(CRenderablePrimitive &shape, const GeometryLodInfo &key,
                   std::vector<float> &vertices, std::vector<uint32_t> &lines) const;
    // Cylinders and cones are baked from one solid of their kind built at
    // unit size, per segment count (see the source).
    struct UnitSolid;
    class UnitSolids;
    // A cylinder or cone baked from its kind's unit solid: placed at the
    // anchor and turned as its shape would be. Sets the middle its bounds
    // are centred on and answers their radius.
    float BakeUnitSolid(const UnitSolid &unit, const kmt::Vector3D &anchor, double radius,
                        double height, const RenderablePrimitiveStyle::Orientation &turn,
                        std::vector<float> &vertices, std::vector<uint32_t> &lines,
                        kmt::Vector3D &middle) const;
    void DrawBatches(float viewDistance);
    void DrawFeatureByFeature();
    void DrawKeptShapes();
    bool IsFocused(unsigned featureId);
    // A record's world outline vertices (kept shapes: every vertex).
    void OutlineVertices(const FeatureDrawRecord &record, std::vector<kmt::Vector3D> &out) const;
    // Region queries: ids of the features found, resolved to proxies after.
    template <class Accept, class Inside>
    void CollectRegionHits(uint8_t mode, Accept &&bound, Inside &&inside,
                           std::vector<unsigned> &found);
    // A region query's walk, its finds reported as proxy ids.
    template <class Visitor, class Accept, class Inside>
    void PickRegion(Visitor &visitor, Accept &&bound, Inside &&inside);

    uint8_t m_featureType;
    bool m_flat;
    bool m_doubleSided;
    // (longitude, latitude) offsets from the geodetic bound's centre, radians.
    std::vector<float> m_overlayPoints;
    std::vector<OverlayShapeRecord> m_overlayShapes;
    std::vector<FeatureDrawRecord> m_visibleShapes;
};
