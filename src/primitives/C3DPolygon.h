#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"

// A ground ring extruded upwards by a height: bottom and top faces, one wall
// per edge, and an outline of both rings and the vertical edges. Its ring
// never crosses itself (edits that would make it do so are refused) and
// never follows a spline. Vertex indices n ... 2n - 1 name the top copies
// of the ring's vertices, which are the same stored vertices.
class ORBELUNE_API C3DPolygon : public C2DPolygon {
public:
    static constexpr uint8_t kType = 6;
    C3DPolygon();
    C3DPolygon(double height, const unsigned long &lineColor, double fillAlpha,
               const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    double GetHeight() const;
    void SetHeight(double height);

    bool AddVertex(double x, double y, double z, uint32_t flags) override;
    bool ModifyVertex(int index, double x, double y, double z, uint32_t flags) override;
    bool DeleteVertex(const int &index) override;

    // Render thread.
    void ComputeRSMatrix() override;
    void UpdateRenderData() override;
    void UpdateTexcoord() override;
    void TriPoly() override;

protected:
    C3DPolygon(const C3DPolygon &other, const CopySource &source)
        : C2DPolygon(other, source), m_height(other.m_height) {}
    // Both locked.
    void AssignShape(const C3DPolygon &other);
    void DrawShape() override;
    // The bounding sphere's centre halfway up the extrusion.
    void CentreSphereOnHeight();
    // Around the point halfway up above the anchor: the prism's farthest
    // points from it are the footprint's corners at the ground and the top.
    void BoundRing() override;

    double m_height = 0.0;

private:
    // Lists every rebuild fills anew, kept so that their storage is reused:
    // the footprint's plan, the triangulator's output and the prism's
    // corners the texture range spans.
    std::vector<kmt::Vector2D> m_plan;
    std::vector<int> m_triangulated;
    std::vector<kmt::Vector3D> m_textureCorners;
};
