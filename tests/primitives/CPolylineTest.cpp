/*
 * Checks how a polyline stores its vertices, converts their heights between height styles and
 * rebuilds its world ring, local ring, line buffers and overlay data. Vertices enter in degrees
 * and metres; the stored form is height, latitude and longitude in x, y and z, with the angles in
 * radians. Edits set dirty bits, and UpdateRenderData has to run before the rings, buffers or
 * overlay values are read. Where the ground matters, a window with a sloping ground stands in as
 * the current one.
 */
#include "primitives/CPolyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/C2DPolygon.h"
#include "scene/SceneTestWindow.h"

namespace {

using kmt::Vector3D;
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr uint32_t kRenderData = LocationFlags::kRenderDataDirty;
constexpr uint32_t kSphere = LocationFlags::kBoundingSphereDirty;

// A current window whose ground is 10 m per degree of longitude.
class SlopedWindow : public SceneTestWindow {
public:
    // Registers itself as the current window, and the destructor clears that again. Declare it
    // before the lines that use it so that it outlives them, and keep one at a time, as the
    // destructor would also unset another's registration.
    SlopedWindow() { SceneWindows::SetRule(this); }
    ~SlopedWindow() { SceneWindows::SetRule(nullptr); }
    double GetGroundHeight(double longitude, double, GroundHeightAccuracyLevel) override {
        // The longitude arrives in radians, so 2 degrees give a ground of 20 m; latitude and
        // accuracy level play no part.
        return 10.0 * longitude / kDegree;
    }
};

// Vertices in degrees and metres (the geographic source system).
CPolyline *Line(CPolyline *line, const std::vector<Vector3D> &vertices) {
    // Only the last vertex goes in without kNoRebuild, so the dirty bits are set once for the
    // whole batch.
    for (size_t i = 0; i < vertices.size(); ++i)
        line->AddVertex(vertices[i].x, vertices[i].y, vertices[i].z,
                        i + 1 < vertices.size() ? CPolyline::kNoRebuild : 0);
    return line;
}

// A refused index is reported as a failure but does not stop the calling test, which goes on with
// the returned vector.
Vector3D VertexOf(CPolyline &line, int index) {
    Vector3D v;
    EXPECT_TRUE(line.GetVertex(index, v.x, v.y, v.z));
    return v;
}

TEST(CPolyline, RelativeHeightFlagAddsTheLastVertexHeight) {
    CPolyline line;
    // With no vertex before it, the first relative height counts from zero; the next one becomes 5
    // + 7 = 12.
    line.AddVertex(10.0, 20.0, 5.0, CPolyline::kRelativeHeight);
    line.AddVertex(10.1, 20.0, 7.0, CPolyline::kRelativeHeight);
    line.AddVertex(1.0, 2.0, 1.0, CPolyline::kRelativeXY);
    EXPECT_NEAR(VertexOf(line, 0).z, 5.0, 1e-6);
    EXPECT_NEAR(VertexOf(line, 1).z, 12.0, 1e-6);
    const Vector3D moved = VertexOf(line, 2);
    EXPECT_NEAR(moved.x, 11.1, 1e-9);
    EXPECT_NEAR(moved.y, 22.0, 1e-9);
}

TEST(CPolyline, IndicesOutsideTheListAreRefusedAndChangeNothing) {
    CPolyline line;
    Line(&line, {{10, 20, 0}, {10.1, 20, 0}});
    // One index below the range and one just past its end.
    for (int index : {-1, 2}) {
        // Marker values that show whether a refused read wrote to its outputs.
        double x = 7, y = 8, z = 9;
        EXPECT_FALSE(line.GetVertex(index, x, y, z));
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 8);
        EXPECT_EQ(z, 9);
        EXPECT_FALSE(line.ModifyVertex(index, 0, 0, 0, 0));
        EXPECT_FALSE(line.DeleteVertex(index));
    }
    EXPECT_EQ(line.GetNumofVertices(), 2);
    ASSERT_TRUE(line.ModifyVertex(1, 11, 21, 3, 0));
    EXPECT_NEAR(VertexOf(line, 1).x, 11.0, 1e-9);
    const int first = 0;
    ASSERT_TRUE(line.DeleteVertex(first));
    EXPECT_EQ(line.GetNumofVertices(), 1);
    // The former vertex 1 has moved down to index 0.
    EXPECT_NEAR(VertexOf(line, 0).y, 21.0, 1e-9);
    // The second vertex list must shrink along with the first, or indices would no longer match.
    // Here x is the longitude in radians, unlike in the stored vertices, where it is the height.
    EXPECT_EQ(line.GetVerticesGP().size(), 1u);
    EXPECT_NEAR(line.GetVerticesGP()[0].x, 11.0 * kDegree, 1e-12);
}

TEST(CPolyline, BatchesSetTheDirtyBitsOnceAndAnEmptyListNone) {
    CPolyline line;
    line.AddVertex(10, 20, 0, CPolyline::kNoRebuild);
    EXPECT_EQ(line.GetFlags() & (kRenderData | kSphere), 0u);
    line.AddVertex(10.1, 20, 0, 0);
    EXPECT_EQ(line.GetFlags() & (kRenderData | kSphere), kRenderData | kSphere);
    line.UpdateRenderData();
    const uint32_t before = line.GetFlags();
    std::vector<Vector3D> none;
    // An empty list removes the vertices but marks nothing for rebuilding, so the flags stay as
    // UpdateRenderData left them.
    line.SetVertices(none);
    EXPECT_EQ(line.GetNumofVertices(), 0);
    EXPECT_EQ(line.GetFlags(), before);
}

TEST(CPolyline, HeightStyleChangesConvertTheStoredHeights) {
    SlopedWindow window;
    CPolyline line({}, 0xFF, HeightAbsolute, L"");
    Line(&line, {{1, 0, 100}, {2, 1, 200}, {-3, 2, 50}});
    line.SetHeightStyle(HeightRelativeToGround);
    // The ground is 10 m per degree of longitude, so -3 degrees lie at -30 m. The stored heights
    // become 100 - 10 = 90, 200 - 20 = 180 and 50 + 30 = 80, and switching back must restore the
    // absolute ones.
    const double grounds[] = {10.0, 20.0, -30.0}, absolute[] = {100.0, 200.0, 50.0};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(line.GetStoredVertices()[size_t(i)].x, absolute[i] - grounds[i], 1e-6) << i;
    // A style-0 vertex answers its height above the ground.
    EXPECT_NEAR(VertexOf(line, 1).z, 180.0, 1e-6);
    line.SetHeightStyle(HeightAbsolute);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(VertexOf(line, i).z, absolute[i], 1e-6) << i;
}

TEST(CPolyline, SetPositionMovesEveryVertexByTheSameDifference) {
    SlopedWindow window;
    for (HeightStyleCode style : {HeightRelativeToGround, HeightClampToGround, HeightAbsolute}) {
        CPolyline line({}, 0xFF, style, L"");
        Line(&line, {{1, 0, 10}, {2, 1, 20}, {3, 3, 30}});
        // Must be a copy, because the getter's result is bound by reference below and follows the
        // move.
        const std::vector<Vector3D> before = line.GetStoredVertices();
        double x, y, z, yaw, pitch, roll;
        ASSERT_TRUE(line.GetPosition(x, y, z, yaw, pitch, roll));
        ASSERT_TRUE(line.SetPosition(x + 1.0, y - 2.0, z + 5.0, 0, 0, 0, 0));
        const std::vector<Vector3D> &after = line.GetStoredVertices();
        ASSERT_EQ(after.size(), before.size());
        // z is the longitude and y the latitude, both in radians, so +1 and -2 degrees appear
        // scaled by kDegree.
        const Vector3D delta = after[0] - before[0];
        EXPECT_NEAR(delta.z, 1.0 * kDegree, 1e-9) << style;
        EXPECT_NEAR(delta.y, -2.0 * kDegree, 1e-9) << style;
        for (size_t i = 1; i < after.size(); ++i) {
            const Vector3D d = after[i] - before[i];
            EXPECT_NEAR(d.x, delta.x, 1e-6) << style << " " << i;
            EXPECT_NEAR(d.y, delta.y, 1e-12) << style << " " << i;
            EXPECT_NEAR(d.z, delta.z, 1e-12) << style << " " << i;
        }
        // The ground changes by 10 m for a degree east, so the height difference itself is checked
        // for absolute heights only; the other styles just have to shift their vertices equally.
        if (style == HeightAbsolute) {
            EXPECT_NEAR(delta.x, 5.0, 1e-6);
        }
    }
}

TEST(CPolyline, RebuildCounts) {
    struct Case {
        bool closed;
        bool spline;
        int vertices;
        size_t worldPoints;
    } cases[] = {{false, false, 2, 2}, {false, true, 3, 21}, {true, true, 3, 31},
                 {false, true, 2, 11}};
    // A spline gives ten points a segment plus the final one: three open vertices make 2 * 10 + 1
    // = 21, three closed ones 3 * 10 + 1 = 31.
    for (const Case &c : cases) {
        // Both kinds are held and deleted through the base pointer, which requires a virtual
        // destructor in CPolyline.
        std::unique_ptr<CPolyline> line(c.closed ? new C2DPolygon : new CPolyline);
        std::vector<Vector3D> vertices;
        for (int i = 0; i < c.vertices; ++i)
            vertices.push_back({10.0 + 0.01 * i, 20.0 + 0.01 * (i % 2), 0.0});
        Line(line.get(), vertices);
        line->SetSpline(c.spline);
        line->UpdateRenderData();
        ASSERT_EQ(line->GetWorldRing().size(), c.worldPoints) << c.closed << c.spline;
        EXPECT_EQ(line->GetLocalRing().size(), c.worldPoints);
        // A closed ring's last point must come back to the first vertex.
        if (c.closed) {
            EXPECT_LT((line->GetWorldRing().back() - line->GetStoredWorld(0)).Length(), 1e-6);
        }
    }
    CPolyline two;
    Line(&two, {{10, 20, 0}, {10.01, 20, 0}});
    two.UpdateRenderData();
    EXPECT_EQ(two.GetLineIndices(), (std::vector<uint32_t>{0, 1}));
    // Two vertices of three floats, used by one index pair.
    EXPECT_EQ(two.GetLineVertices().GetCount(), 6);
    EXPECT_FALSE(two.GetRenderDataDirty());
}

TEST(CPolyline, SplineHeightsRunStraightBetweenVertices) {
    CPolyline line;
    Line(&line, {{10, 20, 0}, {10.01, 20.01, 100}});
    line.SetSpline(true);
    line.UpdateRenderData();
    ASSERT_EQ(line.GetWorldRing().size(), 11u);
    // Heights rise evenly from 0 to 100 m over ten steps, so point 3 lies at 30 m. The distance
    // from the earth's centre less its radius is the height.
    for (int j = 0; j < 10; ++j)
        EXPECT_NEAR(line.GetWorldRing()[size_t(j)].Length() - CRenderablePrimitive::kEarthRadius,
                    10.0 * j, 1e-6)
            << j;
}

TEST(CPolyline, OverlayCircleHoldsTheVerticesOfAMeridian) {
    CPolyline line;
    // Unevenly spaced latitudes, so a centre taken from them need not lie midway; the radius still
    // has to reach both ends.
    Line(&line, {{10, 0, 0}, {10, 1, 0}, {10, 5, 0}});
    line.UpdateRenderData();
    for (double latitude : {0.0, 5.0}) {
        // The radius is compared with a latitude difference, so it is an angle in radians. The
        // factor below leaves room for rounding.
        const double d = std::fabs(latitude * kDegree - line.GetOverlayCenterLatitude());
        EXPECT_LE(d, line.GetOverlayRadius() * (1 + 1e-6)) << latitude;
    }
}

TEST(CPolyline, AcrossTheAntimeridianTheAnchorStaysOnTheLine) {
    CPolyline line;
    // The ends are 2 degrees apart across 180; a plain average of the longitudes would be 0, on
    // the far side of the earth.
    Line(&line, {{179, 0, 0}, {-179, 0, 0}});
    line.UpdateRenderData();
    EXPECT_NEAR(std::fabs(line.GetOverlayCenterLongitude()), 180.0 * kDegree, 1e-9);
    Vector3D anchor = line.GetPosition();
    // Converts in place, leaving the longitude in z. Both 180 and -180 name this meridian, hence
    // the absolute value.
    CRenderablePrimitive::WorldToGeodetic(anchor);
    EXPECT_NEAR(std::fabs(anchor.z), 180.0 * kDegree, 1e-9);
    // Two degrees on the equator are about 223 km, so a box measured the wrong way round would far
    // exceed the limit.
    EXPECT_LT(line.GetBoundingBox().maxX - line.GetBoundingBox().minX, 300000.0);
}

TEST(CPolyline, AtAPoleTheLocalRingKeepsItsSize) {
    CPolyline line;
    // Longitude means nothing at the pole, and lengths scaled by the cosine of latitude 90 would
    // shrink to nothing. The third vertex is 0.01 degrees away, about 1113 m, which the local ring
    // must keep.
    Line(&line, {{0, 90, 0}, {0, 90, 0}, {90, 89.99, 0}});
    line.UpdateRenderData();
    const std::vector<Vector3D> &local = line.GetLocalRing();
    ASSERT_EQ(local.size(), 3u);
    const double spread = std::hypot(local[2].x - local[0].x, local[2].y - local[0].y);
    EXPECT_GT(spread, 1000.0);
}

TEST(CPolyline, YawTurnsTheFrameNotTheLocalRing) {
    CPolyline line;
    Line(&line, {{10, 20, 0}, {10.01, 20, 0}});
    line.UpdateRenderData();
    const std::vector<Vector3D> unturned = line.GetLocalRing();
    const kmt::Matrix4D frame = line.GetLocalFrame();
    double x, y, z, yaw, pitch, roll;
    ASSERT_TRUE(line.GetPosition(x, y, z, yaw, pitch, roll));
    // kKeepPosition leaves the vertices where they are and applies the quarter turn alone. The
    // frame is then recomputed before the local ring is rebuilt, and the ring must come out
    // unturned.
    ASSERT_TRUE(line.SetPosition(x, y, z, 90.0, 0, 0, PositionFlags::kKeepPosition));
    line.ComputeRSMatrix();
    line.UpdateRenderData();
    ASSERT_EQ(line.GetLocalRing().size(), unturned.size());
    for (size_t i = 0; i < unturned.size(); ++i)
        EXPECT_LT((line.GetLocalRing()[i] - unturned[i]).Length(), 1e-6) << i;
    // The frame's first axis turned a quarter: now along the old second one.
    const Vector3D xAxis(line.GetLocalFrame().m[0], line.GetLocalFrame().m[1],
                         line.GetLocalFrame().m[2]);
    // Elements 4 to 6 hold the second axis, as 0 to 2 hold the first. The absolute value accepts a
    // turn in either direction.
    const Vector3D oldY(frame.m[4], frame.m[5], frame.m[6]);
    EXPECT_NEAR(std::fabs(xAxis.Dot(oldY)), 1.0, 1e-9);
}

TEST(CPolyline, ClampedLineFillsNoLineBuffersAndGoesToTheOverlays) {
    CPolyline line({}, 0xFF, HeightClampToGround, L"");
    Line(&line, {{10, 20, 0}, {10.01, 20, 0}, {10.02, 20.01, 0}});
    line.UpdateRenderData();
    EXPECT_EQ(line.GetLineVertices().GetCount(), 0);
    EXPECT_EQ(line.GetLineIndexCount(), 0);
    EXPECT_TRUE(line.GetFlags() & LocationFlags::kOverlayDirty);
    // The overlay data has its own lock, which is held until the end of the test while the offsets
    // are read. Three vertices give six of them, two for each.
    platform::CriticalSectionGuard guard(line.GetOverlayData().lock);
    EXPECT_EQ(line.GetOverlayData().offsets.size(), 6u);
}

} // namespace
