#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "core/CBoundingBox.h"
#include "render/CVertexBuffer.h"

class CFeatureStylePolyline;
class IntersectVisitor;

// One non-empty part of a polyline feature in a 3D line block.
struct LinePartRecord {
    uint32_t featureId = 0;
    // Index of the part's draw key in the block's draw records.
    int32_t group = 0;
    int32_t firstVertex = 0;
    // -1 while the part is being built.
    int32_t vertexCount = -1;
    // The feature's mean longitude and latitude (radians).
    double centroidLongitude = 0.0;
    double centroidLatitude = 0.0;
    // The height the part stands on now: the feature's mean altitude, or the
    // ground under its centroid once a ground-following layer was updated.
    double baseHeight = 0.0;
    double centroidAltitude = 0.0;
    kmt::Vector3D sphereCenter;
    float sphereRadius = -1.0f;
    // The group's width (at most 10 km for ribbons).
    float width = 0.0f;
    float heightOffset = 0.0f;
    // The part's points as given: longitude and latitude in degrees,
    // altitude in metres.
    std::vector<kmt::Vector3D> points;
    // Ribbons: the points the build kept (a fifth of the width apart). New
    // heights reuse them, so an update writes exactly the vertices the build
    // reserved for the part.
    std::vector<uint32_t> keptPoints;
};

// All vertices of one style group in one run of the vertex array.
struct LineBatch {
    int32_t group = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
};

// One non-empty part of a polyline feature in a draped line block.
struct OverlayLineRecord {
    uint32_t featureId = 0;
    int32_t group = 0;
    // Centre of the part's bounding circle (radians) and its radius in
    // radians (-1 when empty).
    double centerLongitude = 0.0;
    double centerLatitude = 0.0;
    double radius = -1.0;
    int32_t firstPoint = 0;
    int32_t pointCount = 0;
};

// The block kind of polyline layers. In 3D, thin lines become GL_LINES
// segments and wide ones flat ribbons of quads, all in one vertex array of
// block-local floats, drawn one call per style group while the whole block
// lies inside its distance window and nothing in it is focused, else part
// by part with fades and highlights. Layers clamped to the ground keep
// longitude/latitude outlines instead and paint them into the terrain's
// overlay tiles.
class CFeatureBlockLine : public CFeatureBlock {
public:
    CFeatureBlockLine(CFeatureLayer *layer, int64_t blockId);
    ~CFeatureBlockLine() override = default;
    // The maker registered for FeatureType 3.
    static CFeatureBlock *Make(CFeatureLayer *layer, int64_t blockId, int32_t featureType);

    bool OnCreate(FeatureGeometryMap &features) override;
    void Draw() override;
    // Ground samples one altitude update takes before it stops (after the
    // part it is in), so that a large block does not stall a frame.
    static constexpr size_t kPointsPlacedPerCall = 4096;

    // Places the vertices on new heights, resuming where the last call
    // stopped; true once every part is placed (the array is then replaced
    // and flagged for upload).
    bool OnAltitudeUpdate() override;
    kmt::Vector3D GetGeometryPosEP(unsigned featureId) override;
    void OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) override;

    FEATURE_BLOCK_PICK_OVERRIDES

    const std::vector<LinePartRecord> &GetLineParts() const { return m_lineParts; }
    const std::vector<LineBatch> &GetLineBatches() const { return m_lineBatches; }
    const std::vector<OverlayLineRecord> &GetOverlayLines() const { return m_overlayLines; }
    const std::vector<float> &GetOverlayPoints() const { return m_overlayPoints; }
    const CVertexBuffer &GetVertexBuffer() const { return m_vertexBuffer; }
    const CBoundingBox &GetLocalBox() const { return m_localBox; }
    // Vertices handed to GL by this block's draw calls so far.
    uint64_t GetDrawnVertexCount() const { return m_drawnVertices; }

    // A geodetic point (longitude, latitude degrees; altitude m) raised by
    // `offset` metres, in world coordinates.
    static kmt::Vector3D PlacePoint(const kmt::Vector3D &point, double offset);

protected:
    bool BuildBlockData(FeatureGeometryMap &features);
    bool BuildBlockDataOverlay(FeatureGeometryMap &features);

private:
    // The layer's style when it is a polyline style.
    const CFeatureStylePolyline *LineStyle() const;
    // A feature's draw key; narrows the block's window to the feature's.
    GeometryLodInfo GroupKey(const CFeatureStylePolyline &style, StyleAttributeMap &attributes,
                             bool draped);
    // The world points of a part as currently placed (own altitude or the
    // ground under it, plus the offset).
    std::vector<kmt::Vector3D> PlacedPoints(const LinePartRecord &part, bool onGround);
    // The part's vertices from its placed points, in block-local floats.
    void PartVertices(LinePartRecord &part, const std::vector<kmt::Vector3D> &placed,
                      std::vector<float> &out, bool growBounds);
    // Keeps the inverse of the block matrix's rotation for ToLocal.
    void UpdateLocalFrame();
    kmt::Vector3D ToLocal(const kmt::Vector3D &world) const;
    kmt::Vector3D ToLocalDirection(const kmt::Vector3D &direction) const;
    kmt::Vector3D ToWorld(const float *local) const;
    // Whether a part is inside its group's window now, with its fade.
    bool PartVisible(const LinePartRecord &part, float &fade);
    // Volume queries: every visible part whose vertices decide `inside`
    // under the visitor's mode reports its feature's proxy.
    template <class Visitor, class Inside>
    void PickParts(Visitor &visitor, bool acceptAll, Inside &&inside);
    void Report(IntersectVisitor &visitor, uint32_t featureId);
    void DrawBatches();
    void DrawParts();
    void CountDrawn(int32_t count);

    CBoundingBox m_localBox;
    CVertexBuffer m_vertexBuffer;
    CVertexBuffer m_indexBuffer;
    std::vector<float> m_overlayPoints;
    std::vector<LinePartRecord> m_lineParts;
    // The vertex array being re-placed by a resumed altitude update.
    std::vector<float> m_placing;
    std::vector<LineBatch> m_lineBatches;
    std::vector<OverlayLineRecord> m_overlayLines;
    uint64_t m_drawnVertices = 0;
    // Rows of the inverse of the block matrix's rotation.
    kmt::Vector3D m_toLocal[3];
};
