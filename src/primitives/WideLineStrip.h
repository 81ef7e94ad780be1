#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/Vector3D.h"
#include "render/CVertexBuffer.h"

// The ribbon of a wide border: quads of the line width lying in the shape's
// local horizontal plane, drawn as one triangle strip and textured along its
// length with the 16-bit line style (one repetition per 25 line widths).
// A shape owns it and fills it on the render thread; the flags are set by
// the shape's setters under the shape's lock.
class WideLineStrip {
public:
    // Below this width (metres) a border is drawn as thin lines instead.
    static constexpr double kMinimumWidth = 1e-6;

    WideLineStrip();
    WideLineStrip(const WideLineStrip &) = delete;
    WideLineStrip &operator=(const WideLineStrip &) = delete;

    // Empties the strip (the buffers are not flagged for upload).
    void Clear();
    // Appends the ribbon of n segments: an open line needs n + 1 points, a
    // closed ring n (its last segment joins point n - 1 to point 0). Nothing
    // for a width below kMinimumWidth or too few points.
    void BuildWideLineStrip(int n, const std::vector<kmt::Vector3D> &points, double width,
                            bool closed);
    // Render thread: draws the strip in the current colour; `colour` is the
    // line colour as R, G, B, A bytes, whose alpha the style texture takes
    // when the style has changed since it was last built.
    void DrawStyledBorder(const uint8_t colour[4], const uint32_t &style);
    // Render thread: gives the style texture back.
    void DeleteStyleTexture();

    void SetGeometryChanged() { m_geometryChanged = 1; }
    bool IsGeometryChanged() const { return m_geometryChanged != 0; }
    void SetStyleChanged() { m_styleChanged = 1; }
    bool IsStyleChanged() const { return m_styleChanged != 0; }

    int GetVertexCount() const { return m_vertexCount; }
    // Draws only the first `count` vertices of the strip until it is set
    // back (a shape leaving out its last segments for one draw).
    void SetVertexCount(int count) { m_vertexCount = count; }
    const CVertexBuffer &GetVertices() const { return m_vertices; }
    const CVertexBuffer &GetTexCoords() const { return m_texCoords; }
    uint32_t GetStyleTexture() const { return m_styleTexture; }

    // The 16 RGBA texels of a line style: white, with the alpha where bit i
    // (from the least significant) is set and 0 where it is clear.
    static std::array<uint8_t, 64> StyleTexels(uint32_t style, uint8_t alpha);

private:
    void UpdateStyleTexture(uint8_t alpha, uint32_t style);

    int m_vertexCount = 0;
    CVertexBuffer m_vertices;
    CVertexBuffer m_texCoords;
    uint8_t m_geometryChanged = 0;
    uint8_t m_styleChanged = 0;
    uint32_t m_styleTexture = 0;
};
