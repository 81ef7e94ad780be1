#pragma once

#include <vector>

#include "FeatureLayer/CFeatureBlockPolygon.h"
#include "FeatureLayer/PolygonRecords.h"

class CFeatureStylePolygon2D;

// The block of a flat-polygon layer. In 3D each polygon is triangulated
// once, at load, into the block's fill and outline arrays and drawn flat at
// its altitude; a layer clamped to the ground keeps the rings as longitude
// and latitude and paints them into the terrain's overlay tiles instead.
class CFeatureBlockPolygon2D : public CFeatureBlockPolygon {
public:
    CFeatureBlockPolygon2D(CFeatureLayer *layer, int64_t blockId);
    // The maker the block-kind registry calls.
    static CFeatureBlock *Make(CFeatureLayer *layer, int64_t blockId, int32_t featureType);

    // Rings closer than this to a straight line (cosine) lose their middle
    // point in the draped build.
    static constexpr double kOverlayCollinearLimit = 0.9995;
    // Polygons under this many pixels of a tile are not painted into it.
    static constexpr double kMinimumOverlayPixels = 2.0;
    // The clip rectangle reaches this far beyond the tile's edges (pixels).
    static constexpr double kOverlayClipMargin = 4.0;
    // Outline of a focused feature: opaque yellow.
    static constexpr uint32_t kFocusLineColor = 0xFF00FFFFu;
    static constexpr float kOutlineWidth = 1.3f;

    // Builds the 3D arrays, or the draped rings for a ground-clamped layer;
    // false without a layer or a flat-polygon style.
    bool OnCreate(FeatureGeometryMap &features) override;
    // Fill and outline of every group (or, near the window's edges or with
    // focused features, of every visible feature with its fade).
    void Draw() override;
    // The draped rings of every feature within the tile's level window and
    // reaching at least two pixels, clipped to the tile with a margin.
    void OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) override;
    // A draped feature's position is its ring circle's centre on the ground.
    kmt::Vector3D GetGeometryPosEP(unsigned featureId) override;

    // Polygon offset units of a draw order: later orders pull nearer.
    static float PolygonOffsetUnits(int32_t order);

    const std::vector<float> &GetOverlayPoints() const { return m_overlayPoints; }
    const std::vector<OverlayPolygonRecord> &GetOverlayPolygons() const {
        return m_overlayPolygons;
    }

protected:
    bool BuildBlockData(FeatureGeometryMap &features);
    bool BuildBlockDataOverlay(FeatureGeometryMap &features);

private:
    static StyleValues ValuesOf(CFeatureStylePolygon2D &style);
    void DrawBatches();
    void DrawRecords();

    // Pairs (longitude, latitude) offsets from the geodetic bound's centre.
    std::vector<float> m_overlayPoints;
    std::vector<OverlayPolygonRecord> m_overlayPolygons;
};
