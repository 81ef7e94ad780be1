/*
 * Checks how polygon rings become triangles, outlines and texture coordinates, and how a prism
 * builds on the same fill and refuses edits that make edges cross. Vertices go in as longitude,
 * latitude and height; UpdateRenderData then produces the local ring and the triangle indices into
 * it, and UpdateTexcoord runs after that. Coverage is judged by summing triangle areas in the
 * local plane, so a fill can be checked without fixing which triangles were chosen.
 */
#include "primitives/C3DPolygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/EarClipTriangulator.h"
#include "core/PolygonChecks.h"

namespace {

using kmt::Vector2D;
using kmt::Vector3D;

// Passes kNoRebuild for all vertices but the last, so that a ring is marked for rebuilding once,
// when it is complete. An empty list adds nothing.
template <class Shape> void Feed(Shape &shape, const std::vector<Vector3D> &vertices) {
    for (size_t i = 0; i < vertices.size(); ++i)
        shape.AddVertex(vertices[i].x, vertices[i].y, vertices[i].z,
                        i + 1 < vertices.size() ? CPolyline::kNoRebuild : 0);
}

// About 111 m a side at latitude 20 degrees.
const std::vector<Vector3D> kSquare = {
    {10.0, 20.0, 0.0}, {10.001, 20.0, 0.0}, {10.001, 20.001, 0.0}, {10.0, 20.001, 0.0}};

// The area the fill covers, summed over its triangles in the local plane.
double FillArea(const C2DPolygon &polygon) {
    // Triangles are index triples into the local ring. Only x and y count, as the ring lies in its
    // own plane; a missing triangle makes the sum fall short of the ring's area.
    const std::vector<Vector3D> &local = polygon.GetLocalRing();
    const std::vector<int> &t = polygon.GetTriangles();
    double area = 0.0;
    // Written as i + 2 < size because size() - 2 would wrap round for an empty list.
    for (size_t i = 0; i + 2 < t.size(); i += 3)
        area += PolygonArea({Vector2D(local[size_t(t[i])].x, local[size_t(t[i])].y),
                             Vector2D(local[size_t(t[i + 1])].x, local[size_t(t[i + 1])].y),
                             Vector2D(local[size_t(t[i + 2])].x, local[size_t(t[i + 2])].y)});
    return area;
}

TEST(C2DPolygon, TriangleFillsOnceAndClosesItsOutline) {
    C2DPolygon triangle;
    Feed(triangle, {{10, 20, 0}, {10.001, 20, 0}, {10, 20.001, 0}});
    triangle.UpdateRenderData();
    EXPECT_TRUE(triangle.IsFillReady());
    // Three vertices mean one triangle drawn once, not a front and a back.
    EXPECT_EQ(triangle.GetVertexCount(), 3);
    EXPECT_EQ(triangle.GetLineIndices(), (std::vector<uint32_t>{0, 1, 1, 2, 2, 0}));
}

TEST(C2DPolygon, BothWindingsFillTheSameAreaAndDifferInTheFlag) {
    C2DPolygon forward, backward;
    Feed(forward, kSquare);
    Feed(backward, std::vector<Vector3D>(kSquare.rbegin(), kSquare.rend()));
    forward.UpdateRenderData();
    backward.UpdateRenderData();
    ASSERT_TRUE(forward.IsFillReady());
    ASSERT_TRUE(backward.IsFillReady());
    EXPECT_NE(forward.IsRingCounterClockwise(), backward.IsRingCounterClockwise());
    std::vector<Vector2D> plan;
    for (const Vector3D &p : forward.GetLocalRing())
        plan.emplace_back(p.x, p.y);
    // The tolerance is relative, one millionth of the ring's area, so it does not depend on the
    // size of the square.
    EXPECT_NEAR(FillArea(forward), PolygonArea(plan), 1e-6 * PolygonArea(plan));
    EXPECT_NEAR(FillArea(backward), FillArea(forward), 1e-6 * PolygonArea(plan));
}

TEST(C2DPolygon, AVerticalSquareFillsInItsOwnPlane) {
    C2DPolygon wall;
    Feed(wall, {{10, 20, 0}, {10.001, 20, 0}, {10.001, 20, 100}, {10, 20, 100}});
    wall.UpdateRenderData();
    ASSERT_TRUE(wall.IsFillReady());
    EXPECT_EQ(wall.GetTriangles().size(), 6u);
    // Nearly horizontal normal: the ring was not squashed onto the ground plane.
    Vector3D up = wall.GetPosition();
    up.Normalize();
    // A vertical wall's normal is at right angles to up, giving a dot product near 0, where a
    // flattened ring would give one near 1. The absolute value accepts a normal on either side.
    EXPECT_LT(std::fabs(wall.GetPolygonNormal().Dot(up)), 0.3);
}

TEST(C2DPolygon, ARingRefusedBothWaysFillsAsAFan) {
    // More points than the ear clipper takes, in either direction.
    const int n = EarClipTriangulator::kMaxPoints;
    std::vector<Vector3D> circle;
    circle.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        circle.push_back({10.0 + 0.01 * std::cos(a), 20.0 + 0.01 * std::sin(a), 0.0});
    }
    C2DPolygon ring;
    Feed(ring, circle);
    ring.UpdateRenderData();
    ASSERT_TRUE(ring.IsFillReady());
    std::vector<int> fan = ring.GetTriangles();
    // A fan over n points has n - 2 triangles of three indices.
    ASSERT_EQ(fan.size(), size_t(3 * (n - 2)));
    // For a counter-clockwise ring the whole index list is expected back to front, ending in 3, 2,
    // 0, 2, 1, 0; reversing it gives 0, 1, 2, 0, 2, 3 as for the other winding.
    if (ring.IsRingCounterClockwise())
        std::reverse(fan.begin(), fan.end());
    EXPECT_EQ(std::vector<int>(fan.begin(), fan.begin() + 6), (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST(C2DPolygon, TextureCoordinatesSpanTheExtent) {
    C2DPolygon square;
    Feed(square, kSquare);
    square.UpdateRenderData();
    square.UpdateTexcoord();
    const CVertexBuffer &uv = square.GetTexCoords();
    ASSERT_EQ(uv.GetCount(), 2 * square.GetVertexCount());
    // The starting values are swapped ends of the range, so both 0 and 1 must really occur in the
    // buffer, and values outside the range would show up too.
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < uv.GetCount(); ++i) {
        lo = std::min(lo, uv.GetPointer()[i]);
        hi = std::max(hi, uv.GetPointer()[i]);
    }
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
}

TEST(C2DPolygon, MetresPerTileRepeatTheImageOverTheExtent) {
    C2DPolygon strip;
    // 50 m along the first edge (its direction is the texture's u axis).
    const double dLon = 50.0 / (6378137.0 * std::cos(20.0 * M_PI / 180.0)) * 180.0 / M_PI;
    // The first edge runs west from 10 + dLon to 10 degrees. At 10 m a tile its 50 m give 50 / 10
    // = 5 repeats along u.
    Feed(strip, {{10 + dLon, 20, 0}, {10, 20, 0}, {10, 20.0001, 0}, {10 + dLon, 20.0001, 0}});
    strip.SetTextureTilingMethod(TilingMetresPerTile);
    strip.SetTextureScaleX(10.0);
    strip.SetTextureScaleY(10.0);
    strip.UpdateRenderData();
    strip.UpdateTexcoord();
    double u = 0, v = 0;
    strip.GetTextureRepeats(u, v);
    EXPECT_NEAR(u, 5.0, 1e-3);
}

TEST(C3DPolygon, SquareOfHeightTenCounts) {
    C3DPolygon prism(10.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"");
    Feed(prism, kSquare);
    prism.UpdateRenderData();
    EXPECT_EQ(prism.GetTriangles().size(), 6u);
    // 36 vertices are 12 triangles: two for the top, two for the bottom and two for each of four
    // walls. The 24 line indices are 12 edges, four at each level and four upright.
    EXPECT_EQ(prism.GetVertexCount(), 36);
    EXPECT_EQ(prism.GetLineIndexCount(), 24);
    EXPECT_EQ(prism.GetLineVertices().GetCount(), 3 * 8);
}

TEST(C3DPolygon, TopIndicesNameTheSameVertices) {
    C3DPolygon prism(10.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"");
    Feed(prism, kSquare);
    // With four vertices, indices 4 to 7 stand for the top corners, so 5 edits vertex 1. Index 8
    // is the first one past both rings.
    ASSERT_TRUE(prism.ModifyVertex(4 + 1, 10.0012, 20.0, 0.0, 0));
    double x, y, z;
    ASSERT_TRUE(prism.GetVertex(1, x, y, z));
    EXPECT_NEAR(x, 10.0012, 1e-9);
    EXPECT_FALSE(prism.ModifyVertex(8, 10.0, 20.0, 0.0, 0));
}

TEST(C3DPolygon, CrossingEditsAreRefusedAndTheRingStays) {
    C3DPolygon prism(10.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"");
    Feed(prism, kSquare);
    // A copy, since the comparison needs the vertices as they were before the refused edit.
    const std::vector<Vector3D> before = prism.GetStoredVertices();
    // Vertex 1 beyond the opposite edge: edges 0-1 and 2-3 cross.
    EXPECT_FALSE(prism.ModifyVertex(1, 10.001, 20.002, 0.0, 0));
    EXPECT_EQ(prism.GetStoredVertices(), before);
    // A fifth vertex that makes a bow tie is taken back.
    EXPECT_FALSE(prism.AddVertex(10.002, 20.0005, 0.0, 0));
    // Edges 3-4 and 4-0 would both have cut through edge 1-2 at longitude 10.001.
    EXPECT_EQ(prism.GetNumofVertices(), 4);
}

TEST(C3DPolygon, ClockwiseRingsGetBothFaces) {
    for (bool reversed : {false, true}) {
        C3DPolygon prism(10.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"");
        Feed(prism, reversed ? std::vector<Vector3D>(kSquare.rbegin(), kSquare.rend()) : kSquare);
        prism.UpdateRenderData();
        ASSERT_TRUE(prism.IsFillReady()) << reversed;
        // 0.001 degrees is about 111 m north, and 111 * cos(20 degrees), about 104.5 m, east. The
        // 5 % margin covers the rounding of these figures.
        EXPECT_NEAR(FillArea(prism), 111.0 * 104.5, 0.05 * 111.0 * 104.5) << reversed;
    }
}

// An L of four squares 0.001 degrees a side on the equator, from 179.999
// degrees east across 180: the plan runs on across the meridian instead of
// jumping by the earth's circumference, for the edit checks and the fill.
TEST(C3DPolygon, AnLAcross180DegreesFillsItsOwnArea) {
    const std::vector<Vector3D> l = {{179.999, 0.0, 0.0},   {-179.998, 0.0, 0.0},
                                     {-179.998, 0.001, 0.0}, {180.0, 0.001, 0.0},
                                     {180.0, 0.002, 0.0},    {179.999, 0.002, 0.0}};
    C3DPolygon prism(10.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"");
    Feed(prism, l);
    ASSERT_EQ(prism.GetNumofVertices(), 6);
    prism.UpdateRenderData();
    ASSERT_TRUE(prism.IsFillReady());
    // Six corners give 6 - 2 = 4 triangles, so 12 indices.
    EXPECT_EQ(prism.GetTriangles().size(), 12u);
    const double side = 6378137.0 * 0.001 * M_PI / 180.0;
    // Three squares lie along the equator and one on top at the west end. The margin is a
    // hundredth of one square, so a wrong jump across the meridian could not pass.
    EXPECT_NEAR(FillArea(prism), 4 * side * side, 0.01 * side * side);
    // Across 180 degrees too, an edit that crosses two edges is refused.
    EXPECT_FALSE(prism.ModifyVertex(3, 180.0, -0.0005, 0.0, 0));
    // A small move west keeps the ring simple and must pass, which shows that the check does not
    // refuse edits here altogether.
    EXPECT_TRUE(prism.ModifyVertex(3, 179.9998, 0.001, 0.0, 0));
}

TEST(C3DPolygon, HeightRaisesTheBoundingRadius) {
    C3DPolygon prism(0.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"");
    Feed(prism, kSquare);
    prism.UpdateRenderData();
    prism.SetHeight(1000.0);
    // The qualified call reads the base class's radius without virtual dispatch. It must already
    // cover half the new height, 1000 / 2 = 500, before another UpdateRenderData.
    EXPECT_GE(prism.CRenderable::GetBSRadius(), 500.0f);
    EXPECT_TRUE(prism.GetRenderDataDirty());
}

} // namespace
