#pragma once

#include "FeatureLayer/CFeatureBlockPolygon.h"

class CFeatureStylePolygon3D;

// The block of an extruded-polygon layer: each polygon raised into a lit
// prism, its triangulated roof RoofAltitude metres above its points along
// the local vertical and one wall per ring edge; outlined along the vertical
// edges and the roof's rim. Opaque groups are drawn before translucent ones.
// There is no draped form.
class CFeatureBlockPolygon3D : public CFeatureBlockPolygon {
public:
    CFeatureBlockPolygon3D(CFeatureLayer *layer, int64_t blockId);
    // The maker the block-kind registry calls.
    static CFeatureBlock *Make(CFeatureLayer *layer, int64_t blockId, int32_t featureType);

    // Roof height without a value (metres).
    static constexpr double kDefaultRoofAltitude = 10.0;
    // Points closer than this (cosine) to the line through their neighbours
    // would only split a wall.
    static constexpr double kCollinearLimit = 0.999999;

    // False without a layer, for a ground-clamped layer or without an
    // extruded-polygon style.
    bool OnCreate(FeatureGeometryMap &features) override;
    void Draw() override;
    // Extruded blocks are never draped.
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}

    const CVertexBuffer &GetNormalBuffer() const { return m_normalBuffer; }

protected:
    bool BuildBlockData(FeatureGeometryMap &features);

private:
    // One pass of the batch or per-feature path over the opaque (or the
    // translucent) groups.
    void DrawBatches(bool opaque);
    void DrawRecords(bool opaque);
    bool IsOpaqueGroup(int32_t group) const;

    CVertexBuffer m_normalBuffer{CVertexBuffer::NORMAL};
};
