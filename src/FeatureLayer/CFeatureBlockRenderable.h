#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "core/SphereF.h"
#include "render/CVertexBuffer.h"

class CRenderable;

// One shown feature of a renderable block: where its baked triangles and
// outline lie in the block's shared arrays, or the object it draws itself
// through (a model, a textured shape), and where it stands.
struct FeatureDrawRecord {
    uint32_t featureId = 0;
    // Index into the block's draw records; -1 for models.
    int32_t group = -1;
    // The feature's run in the vertex array (vertices) and in the line-index
    // array (indices); -1 until set, -1 for models.
    int32_t firstVertex = -1;
    int32_t vertexCount = -1;
    int32_t firstLineIndex = -1;
    int32_t lineIndexCount = -1;
    // The feature's own object, null when its shape was baked.
    CRenderable *renderable = nullptr;
    // The feature's first point, radians.
    double longitude = 0.0;
    double latitude = 0.0;
    // The height it currently stands at and the one its data gave (point
    // altitude plus the style's offset), metres.
    double placedHeight = 0.0;
    double givenHeight = 0.0;
    kmt::Vector3D worldCenter;
    float radius = 1.0f;
};

// The baked shapes of one style group: one triangle call and one line call.
struct FeatureDrawBatch {
    int32_t group = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstLineIndex = 0;
    int32_t lineIndexCount = 0;
};

// The base of the block kinds that show point features as scene objects
// (shapes, models): the per-feature records, the vertex and line-index arrays
// of the shapes baked into the block (three floats per vertex in the block's
// local frame; 32-bit indices taken two by two), the objects the block owns
// and the placement of its features on the terrain a few at a time.
//
// Copying is refused: the owned objects would be released twice.
class CFeatureBlockRenderable : public CFeatureBlock {
public:
    // Features re-placed per OnAltitudeUpdate call, so a large block does
    // not stall a frame.
    static constexpr int32_t kPlacementsPerCall = 20;

    ~CFeatureBlockRenderable() override;

    // Re-places up to 20 features on the terrain from where the last call
    // stopped; true once every feature has been placed (the vertex array is
    // then flagged for upload). Block locked.
    bool OnAltitudeUpdate() override;
    // The world centre of the feature's first record; the zero vector
    // without a layer or such a record. Block locked.
    kmt::Vector3D GetGeometryPosEP(unsigned featureId) override;
    // Features shown as objects draw nothing into the terrain's overlay.
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}

    const std::vector<FeatureDrawRecord> &GetFeatureRecords() const { return m_featureRecords; }
    const std::vector<FeatureDrawBatch> &GetFeatureBatches() const { return m_featureBatches; }
    const std::vector<CRenderable *> &GetRenderables() const { return m_renderables; }
    const CVertexBuffer &GetVertexBuffer() const { return m_vertexBuffer; }
    const CVertexBuffer &GetIndexBuffer() const { return m_indexBuffer; }

protected:
    CFeatureBlockRenderable(CFeatureLayer *layer, int64_t blockId);

    // What a feature's bounding sphere decides in a region query.
    enum class SphereVerdict { Miss, TestVertices, Accept };
    // A sphere `distance` from a query's centre: out of reach, wholly within
    // the query radius, or to be decided by its vertices.
    static SphereVerdict SphereAgainstRadius(double distance, double recordRadius,
                                             double queryRadius);
    static SphereF ToSphereF(const kmt::Vector3D &centre, float radius);
    // The ids of the proxies of features a query found; a feature without
    // proxy is left out. Called without the block lock: the layer's lock
    // comes first.
    void ReportProxyIds(const std::vector<unsigned> &found, std::vector<std::string> &ids) const;

    // Ground height under a point (radians) when the layer shows the
    // terrain's relief and the block follows the ground; `fallback` else.
    double GroundHeightOr(double longitude, double latitude, double fallback) const;
    bool FollowsGround() const;

    // The block matrix's first three columns carry local x, y and z into the
    // world. The frame need not be orthogonal (its east axis comes from the
    // geodetic bound, its up from the world centre), so world points go back
    // through the inverse, made by UpdateLocalFrame after the matrix.
    void UpdateLocalFrame();
    kmt::Vector3D ToLocalDirection(const kmt::Vector3D &direction) const;
    kmt::Vector3D ToLocal(const kmt::Vector3D &world) const;
    kmt::Vector3D ToWorld(const float *local) const;

    CVertexBuffer m_vertexBuffer{CVertexBuffer::VERTEX};
    CVertexBuffer m_indexBuffer{CVertexBuffer::INDEX};
    // Owned: released and deleted with the block.
    std::vector<CRenderable *> m_renderables;
    std::vector<FeatureDrawRecord> m_featureRecords;
    std::vector<FeatureDrawBatch> m_featureBatches;
    // Rows of the inverse of the block matrix's 3 x 3 part.
    kmt::Vector3D m_toLocal[3];
};
