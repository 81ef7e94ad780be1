#pragma once

#include <cstdint>

#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"

// Base of every vector shape. Declared here with what the scene model touches:
// the dimension byte and the rebuild hooks that the cull pass calls; the shape
// family fills in the geometry, drawing and overlay rasterising.
class CRenderablePrimitive : public CRenderable, public IOverlayDrawable {
public:
    static constexpr uint8_t kFlat = 2;
    static constexpr uint8_t kSolid = 3;

    CRenderablePrimitive() = default;
    CRenderablePrimitive(const unsigned long& lineColor, const unsigned long& fillColor,
                         HeightStyleCode style, const wchar_t* description);

    long accept(NodeVisitor& visitor) override;

    // Stores the mask and flags the overlay registration for a refresh.
    void SetVisibleMask(uint8_t mask) override;
    // The dimension: 2 flat, 3 solid.
    virtual uint8_t GetAttribute() const { return m_dimension; }
    // Hooks of the shape family; each clears its dirty bit once it rebuilt.
    virtual void ComputeRSMatrix() {}
    virtual void UpdateRenderData() {}
    virtual void UpdateRenderLineData() {}
    virtual bool GetRenderLineStripDirty() { return false; }

    bool Cull(GeoRect*) override { return false; }
    void OnDrawOverlay(COverlayRender&, COverlayBufferObject&) override {}

protected:
    // Places a shape built around a world point.
    void PlaceAt(const kmt::Vector3D& position);

    uint8_t m_dimension = 0;
};
