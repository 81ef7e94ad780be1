/*
 * Checks how a regular polygon turns a radius and a segment count into rings, fan triangles,
 * border lines and, when clamped to the ground, a flat overlay copy. A small subclass reproduces
 * the cull pass's rebuild and exposes the protected buffers. The local ring repeats its first
 * point at the end, while the world and geographic rings do not, so loops over n points suit all
 * three. One test installs a sloping window as shared state and removes it before returning.
 */
#include "primitives/CRegularPolygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ClampedCircle.h"
#include "SlopeWindow.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "scene/SceneTestWindow.h"

namespace {

using kmt::Vector3D;
using test::kDegree;
using test::OnGround;

// A regular polygon whose line indices the test can read.
class Polygon : public CRegularPolygon {
public:
    Polygon(double radius, int segments, HeightStyleCode style = HeightAbsolute)
        : CRegularPolygon(OnGround(10.0, 20.0), radius, segments, 0x0000FF, 1.0, 0x00FF00, style,
                          L"polygon") {}

    // The cull pass's rebuild.
    void Rebuild() {
        // Both steps run under one lock, the frame before the geometry. Each runs only when its
        // flag asks for it, so a second call on an unchanged shape skips both.
        ScopedLock lock(*this);
        if (GetFlags() & LocationFlags::kRotationDirty)
            ComputeRSMatrix();
        if (GetRenderDataDirty())
            UpdateRenderData();
    }

    std::vector<uint32_t> LineIndices() {
        const uint32_t *p = Buffers().lineIndices.GetUnsignedPointer();
        return std::vector<uint32_t>(p, p + m_lineIndexCount);
    }

    size_t OverlayFloats() const {
        // The overlay copy has a lock of its own, separate from the one Rebuild takes on the
        // shape.
        platform::CriticalSectionGuard guard(m_overlayData.lock);
        return m_overlayData.offsets.size();
    }
};

TEST(CRegularPolygon, TriangleOfRadiusTen) {
    Polygon triangle(10.0, 3);
    triangle.Rebuild();
    const std::vector<Vector3D> &ring = triangle.GetLocalRing();
    // Vertex 1 is at 120 degrees: 10 * cos = -5 and 10 * sin = 8.660254. The fourth point closes
    // the ring, so n segments give n + 1 points.
    const Vector3D expected[] = {{10, 0, 0}, {-5, 8.660254, 0}, {-5, -8.660254, 0}, {10, 0, 0}};
    ASSERT_EQ(ring.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(ring[i].x, expected[i].x, 1e-6) << i;
        EXPECT_NEAR(ring[i].y, expected[i].y, 1e-6) << i;
        EXPECT_NEAR(ring[i].z, expected[i].z, 1e-6) << i;
    }
    EXPECT_EQ(triangle.GetVertexCount(), 3);
    EXPECT_EQ(triangle.LineIndices(), (std::vector<uint32_t>{0, 1, 1, 2, 0, 2}));
    EXPECT_FALSE(triangle.GetRenderDataDirty());
}

TEST(CRegularPolygon, BorderRunsOnceRoundTheRing) {
    // n segments: n - 2 fan triangles, 2n border indices, every ring edge once.
    Polygon hexagon(50.0, 6);
    hexagon.Rebuild();
    EXPECT_EQ(hexagon.GetVertexCount(), 12);
    const std::vector<uint32_t> lines = hexagon.LineIndices();
    ASSERT_EQ(lines.size(), 12u);
    float *vertices = nullptr;
    kmt::Matrix4D frame;
    // The call needs a matrix to fill, but the test leaves it aside and compares the vertices with
    // the local ring directly.
    hexagon.GetVBPointer(frame, &vertices);
    const std::vector<Vector3D> &ring = hexagon.GetLocalRing();
    std::vector<int> edgesSeen(6, 0);
    for (size_t k = 0; k < lines.size(); k += 2) {
        const Vector3D a(vertices[3 * lines[k]], vertices[3 * lines[k] + 1], 0.0);
        const Vector3D b(vertices[3 * lines[k + 1]], vertices[3 * lines[k + 1] + 1], 0.0);
        int ia = -1, ib = -1;
        for (int i = 0; i < 6; ++i) {
            // Vertices are floats and ring points doubles, hence the tolerance; neighbours lie 50
            // m apart, so a match is unambiguous.
            if ((ring[size_t(i)] - a).Length() < 1e-3)
                ia = i;
            if ((ring[size_t(i)] - b).Length() < 1e-3)
                ib = i;
        }
        ASSERT_GE(ia, 0);
        ASSERT_GE(ib, 0);
        // Steps round the ring from ia to ib: 1 is a forward edge, 5 a backward one. From 5 to 0
        // gives (0 - 5 + 6) % 6 = 1. Either way the edge is counted under the vertex it leaves
        // when walked forwards.
        const int d = (ib - ia + 6) % 6;
        ASSERT_TRUE(d == 1 || d == 5) << ia << " " << ib;
        ++edgesSeen[size_t(d == 1 ? ia : ib)];
    }
    EXPECT_EQ(edgesSeen, std::vector<int>(6, 1));
}

// Both limits are accepted. A rejected count keeps the old 8 instead of moving to the nearest
// limit, and it does not mark the shape for a rebuild.
TEST(CRegularPolygon, SegmentCountsOutsideThreeTo128AreIgnored) {
    struct Case {
        int given, kept;
    } cases[] = {{2, 8}, {129, 8}, {128, 128}, {3, 3}, {-1, 8}};
    for (const Case &c : cases) {
        Polygon polygon(10.0, 8);
        polygon.Rebuild();
        polygon.SetNumberofSegments(c.given);
        EXPECT_EQ(polygon.GetNumberofSegments(), c.kept) << c.given;
        EXPECT_EQ(polygon.GetRenderDataDirty(), c.kept != 8) << c.given;
    }
}

// Unlike the setter, which ignores such values, the constructor moves them to the nearest limit.
TEST(CRegularPolygon, ConstructorBringsSegmentsIntoRange) {
    EXPECT_EQ(Polygon(1.0, 0).GetNumberofSegments(), 3);
    EXPECT_EQ(Polygon(1.0, 500).GetNumberofSegments(), 128);
}

TEST(CRegularPolygon, NegativeRadiusBoundsByItsSize) {
    Polygon polygon(10.0, 8);
    polygon.SetRadius(-5.0);
    // The sign is kept in the radius itself, and the bounding sphere takes the magnitude.
    EXPECT_FLOAT_EQ(polygon.GetBSRadius(), 5.0f);
    EXPECT_EQ(polygon.GetRadius(), -5.0);
    EXPECT_TRUE(polygon.GetRenderDataDirty());
}

TEST(CRegularPolygon, CircleFlagGivesTypeFive) {
    Polygon polygon(10.0, 8);
    EXPECT_EQ(polygon.GetType(), 4);
    polygon.SetIsCircle();
    EXPECT_EQ(polygon.GetType(), 5);
    EXPECT_TRUE(polygon.GetIsCircle());
}

// Clamped, 32 vertices give 64 floats, an x and y pair for each. In 3D the fan has 32 - 2 = 30
// triangles, so 90 vertices.
TEST(CRegularPolygon, ClampedShapeLivesOnlyInItsOverlayCopy) {
    struct Case {
        HeightStyleCode style;
        int vertices;
        size_t floats;
    } cases[] = {{HeightClampToGround, 0, 64}, {HeightAbsolute, 90, 0}};
    for (const Case &c : cases) {
        Polygon polygon(100.0, 32, c.style);
        // Clears just this bit and leaves the other flags alone, so that finding it set afterwards
        // proves the rebuild did it.
        polygon.SetFlags(polygon.GetFlags() & ~LocationFlags::kOverlayDirty);
        polygon.Rebuild();
        EXPECT_EQ(polygon.GetVertexCount(), c.vertices) << c.style;
        EXPECT_EQ(polygon.OverlayFloats(), c.floats) << c.style;
        EXPECT_FALSE(polygon.GetRenderDataDirty()) << c.style;
        // Only the clamped one asks the tiles to redraw it.
        EXPECT_EQ((polygon.GetFlags() & LocationFlags::kOverlayDirty) != 0,
                  c.style == HeightClampToGround)
            << c.style;
    }
}

TEST(CRegularPolygon, RingsFollowTheFrameOnTheGlobe) {
    Polygon polygon(1000.0, 4);
    polygon.Rebuild();
    const Vector3D centre = OnGround(10.0, 20.0);
    ASSERT_EQ(polygon.GetWorldRing().size(), 4u);
    ASSERT_EQ(polygon.GetGeographicRing().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR((polygon.GetWorldRing()[i] - centre).Length(), 1000.0, 1e-6) << i;
        Vector3D g = polygon.GetWorldRing()[i];
        // Converts in place: y becomes the latitude and z the longitude, both in radians.
        CRenderablePrimitive::WorldToGeodetic(g);
        EXPECT_NEAR(polygon.GetGeographicRing()[i].y, g.y, 1e-12);
        EXPECT_NEAR(polygon.GetGeographicRing()[i].z, g.z, 1e-12);
    }
    // Vertex 0 lies east of the centre (no yaw), vertex 1 north of it.
    EXPECT_GT(polygon.GetGeographicRing()[0].z, 10.0 * kDegree);
    EXPECT_GT(polygon.GetGeographicRing()[1].y, 20.0 * kDegree);
    // The overlay circle, grown point by point, encloses the ring (not
    // necessarily centred on the anchor).
    const double reach = 1000.0 / CRenderablePrimitive::kEarthRadius;
    EXPECT_NEAR(polygon.GetOverlayCenterLongitude(), 10.0 * kDegree, reach);
    EXPECT_NEAR(polygon.GetOverlayCenterLatitude(), 20.0 * kDegree, reach);
    for (const Vector3D &g : polygon.GetGeographicRing()) {
        const double dx = g.z - polygon.GetOverlayCenterLongitude();
        const double dy = g.y - polygon.GetOverlayCenterLatitude();
        // Distance is measured in plain longitude and latitude radians, without a cosine, and the
        // factor allows for rounding.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), polygon.GetOverlayRadius() * (1 + 1e-6));
    }
}

using test::SlopeWindow;

TEST(CRegularPolygon, RingFollowsTheGroundForHeightStyleZero) {
    SlopeWindow window;
    SceneWindows::SetRule(&window);
    struct Case {
        HeightStyleCode style;
        bool follows;
    } cases[] = {{HeightRelativeToGround, true}, {HeightAbsolute, false}};
    for (const Case &c : cases) {
        Polygon polygon(1000.0, 4, c.style);
        polygon.Rebuild();
        const std::vector<Vector3D> &ring = polygon.GetLocalRing();
        ASSERT_EQ(ring.size(), 5u);
        const std::vector<Vector3D> &geographic = polygon.GetGeographicRing();
        for (size_t i = 0; i < 4; ++i) {
            const double ground = 1e6 * (geographic[i].z - 10.0 * kDegree);
            EXPECT_NEAR(ring[i].z, c.follows ? ground : 0.0, 1e-6) << c.style << " " << i;
        }
        // East vertex up the slope, west one down, the closing copy as the first.
        if (c.follows) {
            // At latitude 20 a vertex 1000 m east is about 0.000167 radians of longitude away, so
            // the slope lifts it about 167 m.
            EXPECT_GT(ring[0].z, 100.0);
            EXPECT_LT(ring[2].z, -100.0);
        }
        // Compared exactly, because a closing point at another height would leave a gap in the
        // outline.
        EXPECT_EQ(ring[4].z, ring[0].z);
    }
    SceneWindows::SetRule(nullptr);
}

} // namespace
