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
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CRegularPolygon(const CRegularPolygon &other) : CRegularPolygon(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CRegularPolygon &operator=(const CRegularPolygon &other) {
        return AssignUnderLocks(*this, other, &CRegularPolygon::AssignShape);
    }
    // A shape of its own around a world point, with a wide border. A segment
    // count outside 3 to 128 is brought into that range.
    CRegularPolygon(const kmt::Vector3D &centre, double radius, int segments,
                    const unsigned long &lineColor, double fillAlpha,
                    const unsigned long &fillColor, HeightStyleCode style,
                    const wchar_t *description);
    // For the derived shapes, which place themselves and make their own border.
    CRegularPolygon(double radius, int segments, const unsigned long &lineColor, double fillAlpha,
                    const unsigned long &fillColor, HeightStyleCode style,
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

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CRegularPolygon &other);
    CRegularPolygon(const CRegularPolygon &other, const CopySource &source)
        : CRenderablePrimitive(other, source), m_radius(other.m_radius),
          m_segments(other.m_segments), m_isCircle(other.m_isCircle) {}
    // Object locked: the local ring and the local bounding box of the shape
    // (here n points round the anchor and a closing copy of the first).
    virtual void MakeLocalRing();
    // n points (r cos a, r2 sin a) with a = 2 pi i / n and a closing copy of
    // the first; the local box of the two semi-axes.
    void MakeEllipticRing(double r, double r2);
    // The local points whose box the texture spans: the ring, and a solid's
    // apex or top.
    virtual std::vector<kmt::Vector3D> TexturedPoints() const { return m_localRing; }
    // How many points of the local ring enter the world and geographic rings.
    virtual size_t PlacedRingPoints() const;
    // The base of cones and cylinders, facing down: the fan (0, i + 1, i)
    // over ring points 0 to n - 1, and its n ring edges as pairs of
    // positions in the triangle list that fan starts.
    static void AppendDownwardFan(std::vector<int> &triangles, int n);
    static void AppendDownwardFanEdges(std::vector<int> &lines, int n);
    // A solid standing on the ring (cones, cylinders): no wide border.
    void MakeSolid();
    // The bounding radius of such a solid of a height.
    float SolidRadius(double height) const {
        return SingleRoot(m_radius * m_radius + height * height);
    }
    // Object locked: rebuilds the rings of such a solid of a height, bounds
    // it about its middle and answers the ring's n points without their
    // closing copy, which its faces start from.
    std::vector<kmt::Vector3D> RebuildSolidBase(double height);

    double m_radius = 0.0;
    int m_segments = 0;
    bool m_isCircle = false;
};
