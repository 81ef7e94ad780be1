#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "primitives/CPolyline.h"

// A closed ring drawn as a filled area with an outline. The ring is
// triangulated in its own plane (the local ground plane for a ring lying
// within about 72 degrees of horizontal); the fill holds the triangles
// unindexed, the outline the closed ring as index pairs.
class ORBELUNE_API C2DPolygon : public CPolyline {
public:
    static constexpr uint8_t kType = 2;
    C2DPolygon();
    // The points are source coordinates (the factories pass an empty list).
    C2DPolygon(const std::vector<kmt::Vector3D> &ring, const unsigned long &lineColor,
               double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
               const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // Render thread.
    void UpdateTexcoord() override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;
    // Object locked: triangulates the world ring while the fill is not ready.
    virtual void TriPoly();

    // Whether the stored triples make a ring without crossing edges (metres
    // on an equirectangular plane); false for an empty list.
    virtual bool IsSimplePolygon(const std::vector<kmt::Vector3D> &stored);
    virtual void DeleteAllVertex();

    bool IsFillReady() const { return m_fillReady; }
    bool IsRingCounterClockwise() const { return m_ringCounterClockwise; }
    const std::vector<int> &GetTriangles() const { return m_triangles; }
    const kmt::Vector3D &GetPolygonNormal() const { return m_polygonNormal; }
    const CVertexBuffer &GetTexCoords() const { return m_texCoords; }
    // The scale of the texture matrix the fill is drawn with: repeats of the
    // image across the texture range on each axis.
    void GetTextureRepeats(double &u, double &v) const;

protected:
    // The copy triangulates its ring again at its first rebuild.
    C2DPolygon(const C2DPolygon &other, const CopySource &source)
        : CPolyline(other, source), m_ringCounterClockwise(other.m_ringCounterClockwise),
          m_polygonNormal(other.m_polygonNormal) {
        m_texCoords.SetType(CVertexBuffer::TEXCOORD, 2);
    }
    // Both locked; the ring is triangulated again at the next rebuild.
    void AssignShape(const C2DPolygon &other);
    // The zone of the area inside the ring (side area setting, no side curve).
    std::vector<kmt::Vector3D> ZoneRing(const std::vector<kmt::Vector3D> &points, double distance,
                                        int segments, double height) const override;
    void DrawShape() override;
    void FillRenderBuffers(bool clamped) override;
    // The 2D ring the triangulator works on (see TriPoly).
    std::vector<kmt::Vector2D> PlaneRing() const;
    // Vertex edits of the rings that must never cross themselves (solids,
    // terrain modifiers), object locked: an edit after which a ring of more
    // than 3 vertices would cross itself is undone and answers false, unless
    // the flags hold kNoRebuild (more vertices of a batch follow). The index
    // lies within the ring.
    bool AddVertexKeepingSimple(double x, double y, double z, uint32_t flags);
    bool ModifyVertexKeepingSimple(size_t index, double x, double y, double z, uint32_t flags);
    // Deletes unless the ring left (of more than 3 vertices before) crosses itself.
    bool DeleteVertexKeepingSimple(size_t index);

    bool m_fillReady = false;
    bool m_ringCounterClockwise = false;
    std::vector<int> m_triangles;
    kmt::Vector3D m_polygonNormal;
    CVertexBuffer m_texCoords{CVertexBuffer::TEXCOORD};
};
