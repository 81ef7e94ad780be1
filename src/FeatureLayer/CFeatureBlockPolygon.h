#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "FeatureLayer/PolygonRecords.h"
#include "FeatureLayer/PolygonRings.h"
#include "render/CVertexBuffer.h"

class CStyleValue;
class IntersectVisitor;

// What the flat and the extruded polygon kinds share: the block's fill (or
// roof and wall) vertices in block-local coordinates, the outline indices
// into them, one record per drawn feature and one batch per style group;
// the grouping of features by their draw key, the ground-following update
// and the seven picks, which read only these arrays.
class CFeatureBlockPolygon : public CFeatureBlock {
public:
    // Features moved per ground-following call.
    static constexpr int32_t kAltitudeUpdateStep = 20;

    const std::vector<PolygonRecord> &GetPolygonRecords() const { return m_polygonRecords; }
    const std::vector<PolygonBatch> &GetPolygonBatches() const { return m_polygonBatches; }
    const CVertexBuffer &GetVertexBuffer() const { return m_vertexBuffer; }
    const CVertexBuffer &GetIndexBuffer() const { return m_indexBuffer; }

    // Volume queries: the fill vertices of every feature within its visible
    // window; the polygon query also tests outline segments when
    // intersecting. The mouse pick (view ray): outline vertices and segments
    // within the screen tolerance; filled interiors are not picked. The ray
    // with a list: the nearest fill triangle the ray meets. Both picks give
    // at most one hit per block.
    FEATURE_BLOCK_PICK_OVERRIDES

    // Moves up to 20 features onto the ground under their centroids (or
    // back to their own altitude); true once the pass over all features is
    // done, when the vertex array is flagged for upload.
    bool OnAltitudeUpdate() override;
    // The sphere centre of the feature's record.
    kmt::Vector3D GetGeometryPosEP(unsigned featureId) override;

protected:
    CFeatureBlockPolygon(CFeatureLayer *layer, int64_t blockId);

    // The style values a polygon kind evaluates per feature.
    struct StyleValues {
        CStyleValue *altitude = nullptr;
        CStyleValue *lodMin = nullptr;
        CStyleValue *lodMax = nullptr;
        CStyleValue *lineColor = nullptr;
        CStyleValue *fillColor = nullptr;
    };
    // A feature with what the grouping pass found for it.
    struct GroupedFeature {
        CFeatureGeometry *feature = nullptr;
        double heightOffset = 0.0;
        BoundingSphere worldSphere;
    };
    using FeatureGroups = std::map<GeometryLodInfo, std::vector<GroupedFeature>>;

    // One feature on its way into the arrays: its kept rings, their
    // block-local points and the triangles over them.
    struct TriangulatedFeature {
        PolygonRings rings;
        std::vector<kmt::Vector2D> plane;
        std::vector<kmt::Vector3D> local;
        std::vector<int> triangles;
        std::vector<uint8_t> ringReversed;
    };
    // False when the feature keeps no ring, its triangulation fails or
    // names a point it was not given: the feature is left out.
    bool TriangulateFeature(const GroupedFeature &grouped, double collinearLimit,
                            TriangulatedFeature &out) const;
    // A feature's record before its vertices and indices are counted.
    static PolygonRecord StartRecord(const GroupedFeature &grouped, int32_t group,
                                     int32_t firstVertex, int32_t firstIndex);

    // The grouping pass: evaluates each feature's height offset (when
    // `useOffset`), places its points in the world (growing `blockSphere`
    // and the feature's own sphere), narrows the block's visible window and
    // files the feature under its draw key. Style conversion errors pass on.
    void GroupFeatures(FeatureGeometryMap &features, const StyleValues &values, float lineWidth,
                       bool useOffset, BoundingSphere &blockSphere, FeatureGroups &groups);
    // Points of all features: what the arrays are reserved for, as a ring
    // of n points gives about 3n fill vertices and 2n outline indices.
    static size_t CountPoints(const FeatureGeometryMap &features);
    // Centre, radius, the geodetic bound's altitude and the block matrix
    // from the block's world sphere.
    void PlaceBlock(const BoundingSphere &blockSphere);
    // World <-> block-local, by the rotation of the block matrix alone.
    kmt::Vector3D ToLocal(const kmt::Vector3D &world) const;
    kmt::Vector3D DirectionToLocal(const kmt::Vector3D &direction) const;
    kmt::Vector3D LocalToWorld(const float *local) const;
    void AppendLocal(std::vector<float> &floats, const kmt::Vector3D &local) const;
    // Whether a record takes part in picks and draws: non-empty, a valid
    // group, and within its visible window; the fade of the window's edges.
    bool RecordVisible(const PolygonRecord &record, float &fade);
    // Appends the proxy id of a found feature; a feature whose proxy is gone
    // (its block reclaimed meanwhile) is skipped.
    void RecordHit(IntersectVisitor &visitor, uint32_t featureId);
    // glColor of a colour's bytes (R, G, B, A from the lowest up), and the
    // same with its alpha scaled by a fade.
    static void SetColor(uint32_t color);
    static void SetFadedColor(uint32_t color, float fade);
    // Adds a draw's vertices to the frame's statistic.
    static void CountDrawnVertices(int32_t vertexCount);

    static double EvaluateNumber(CStyleValue *value, StyleAttributeMap &attributes,
                                 double fallback);
    static uint32_t EvaluateColor(CStyleValue *value, StyleAttributeMap &attributes);
    static bool IsVisibleColor(uint32_t color) { return color > 0xFFFFFFu; }

    CVertexBuffer m_vertexBuffer{CVertexBuffer::VERTEX};
    CVertexBuffer m_indexBuffer{CVertexBuffer::INDEX};
    std::vector<PolygonRecord> m_polygonRecords;
    std::vector<PolygonBatch> m_polygonBatches;

private:
    template <class Inside, class Gate, class Segment>
    void PickVolume(IntersectVisitor &visitor, bool containment, Inside inside, Gate gate,
                    Segment segmentCrosses);
};
