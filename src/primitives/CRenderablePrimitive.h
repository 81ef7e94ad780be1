#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "core/Matrix4D.h"
#include "primitives/TilingMethodCode.h"
#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"

// Base of every vector shape. Declared here with what the scene model touches:
// the dimension byte and the rebuild hooks that the cull pass calls; the shape
// family fills in the geometry, drawing and overlay rasterising.
class ORBELUNE_API CRenderablePrimitive : public CRenderable, public IOverlayDrawable {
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
    // Declared: hooks the cull pass calls when a dirty bit is set; they do
    // nothing yet (no bit is cleared, no line strip is ever dirty).
    virtual void ComputeRSMatrix() {}
    virtual void UpdateRenderData() {}
    virtual void UpdateRenderLineData() {}
    virtual bool GetRenderLineStripDirty() { return false; }
    // The shape's triangle vertices (x, y, z floats in its local frame,
    // three a triangle) and its transform in OpenGL column order; answers
    // the vertex count. Declared: no shape builds its vertices yet, so it
    // answers 0 and leaves both outputs unchanged.
    virtual int32_t GetVBPointer(kmt::Matrix4D&, float**) { return 0; }

    // Line and texture values the project file carries.
    void SetLineStyle(uint32_t style) { m_lineStyle = style; }
    uint32_t GetLineStyle() const { return m_lineStyle; }
    void SetLineWidth(double width) { m_lineWidth = width; }
    double GetLineWidth() const { return m_lineWidth; }
    void SetLineBackColor(uint32_t color) { m_lineBackColor = color; }
    uint32_t GetLineBackColor() const { return m_lineBackColor; }
    void SetLineBackAlpha(double alpha) { m_lineBackAlpha = alpha; }
    double GetLineBackAlpha() const { return m_lineBackAlpha; }
    // Keeps the path and answers 0. Declared: the image is neither checked
    // nor loaded yet.
    virtual long SetTextureFileName(const std::wstring& path);
    std::wstring GetTextureFileName() const { return m_textureFileName; }
    void SetTextureTilingMethod(TilingMethodCode method) { m_textureTilingMethod = method; }
    TilingMethodCode GetTextureTilingMethod() const { return m_textureTilingMethod; }
    void SetTextureScaleX(double scale) { m_textureScaleX = scale; }
    double GetTextureScaleX() const { return m_textureScaleX; }
    void SetTextureScaleY(double scale) { m_textureScaleY = scale; }
    double GetTextureScaleY() const { return m_textureScaleY; }
    void SetTextureRotateAngle(double degrees) { m_textureRotateAngle = degrees; }
    double GetTextureRotateAngle() const { return m_textureRotateAngle; }

    // Declared: overlay hooks; no tile takes the shape (false), nothing is drawn.
    bool Cull(GeoRect*) override { return false; }
    void OnDrawOverlay(COverlayRender&, COverlayBufferObject&) override {}

protected:
    // Places a shape built around a world point.
    void PlaceAt(const kmt::Vector3D& position);

    uint8_t m_dimension = 0;
    double m_lineWidth = 0.0;
    // 16-bit stipple pattern; 0xFFFF is solid.
    uint32_t m_lineStyle = 0xFFFF;
    uint32_t m_lineBackColor = 0;
    double m_lineBackAlpha = 0.0;
    TilingMethodCode m_textureTilingMethod = TilingPerAxis;
    double m_textureScaleX = 1.0;
    double m_textureScaleY = 1.0;
    double m_textureRotateAngle = 0.0;
    std::wstring m_textureFileName;
};
