#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"

// The flat regular n-gon and, flagged, the circle (a regular polygon of many
// segments that project files record as a circle). Its ring of n points lies
// in the local frame around the anchor; the primitive base draws the fan and
// the border in 3D or, clamped to the ground, paints it into the terrain
// tiles it covers. Also the base of ellipses, arcs, cones, cylinders and pipes.
class ORBELUNE_API CRegularPolygon : public CRenderablePrimitive {
public:
    static constexpr int kMinimumSegments = 3;
    static constexpr int kMaximumSegments = 128;
    static constexpr uint8_t kRegularPolygonType = 4;
    static constexpr uint8_t kCircleType = 5;
    // Arcs close no ring: their outline keeps its last point.
    static constexpr uint8_t kArcType = 13;
    static constexpr int kDefaultSegments = 32;

    // What a project file's record fills in: a flat 32-gon of radius 0 with
    // a wide border, built at the first cull pass.
    CRegularPolygon();
    // A shape of its own around a world point, with a wide border. A segment
    // count outside 3 to 128 is brought into that range.
    CRegularPolygon(const kmt::Vector3D &centre, double radius, int segments,
                    const unsigned long &lineColor, double fillAlpha,
                    const unsigned long &fillColor, HeightStyleCode style,
                    const wchar_t *description);
    // For the derived shapes, which place themselves and make their own border.
    CRegularPolygon(double radius, int segments, const unsigned long &lineColor,
                    double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
                    const wchar_t *description);

    long accept(NodeVisitor &visitor) override;
    // 5 when shown as a circle, 4 otherwise.
    uint8_t GetType() const override { return m_isCircle ? kCircleType : kRegularPolygonType; }
    void SetIsCircle();
    bool GetIsCircle() const { return m_isCircle; }
    int GetSegments() const { return m_segments; }

    virtual double GetRadius() const { return m_radius; }
    // Also the bounding radius (|radius|) around the anchor.
    virtual void SetRadius(double radius);
    virtual int GetNumberofSegments() const { return m_segments; }
    // A count outside 3 to 128 is ignored.
    virtual void SetNumberofSegments(int segments);

    // Render thread, object locked by the cull pass.
    void UpdateRenderData() override;
    void UpdateRenderLineData() override;
    void UpdateOverlayVertex() override;
    void BakeupOverlayData() override;
    void UpdateTexcoord() override;

    // Terrain loader thread: the ring into the tile's items (an arc without
    // fill as an open line).
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

    // The rings of the last rebuild (tests and the derived shapes).
    const std::vector<kmt::Vector3D> &GetLocalRing() const { return m_localRing; }
    const std::vector<kmt::Vector3D> &GetWorldRing() const { return m_worldRing; }
    const std::vector<kmt::Vector3D> &GetGeographicRing() const { return m_geographicRing; }

protected:
    double m_radius = 0.0;
    int m_segments = 0;
    bool m_isCircle = false;
};
