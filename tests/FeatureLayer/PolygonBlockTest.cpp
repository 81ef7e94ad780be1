/*
 * Checks flat and extruded polygon blocks, first the geometry they build and then the picks they
 * answer. Features go from a record through the layer's current style into a block, so a test sets
 * its style before it builds. Counts of vertices and indices are compared with numbers worked out
 * by hand, and rays sent straight down show which areas are filled. Build gives the test a block
 * of its own, which is enough for geometry and plain rays. Load hands the block to the layer,
 * which the visitor queries need because they report features through proxies.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/PolygonRings.h"
#include "PolygonBlockFixture.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "scene/SceneWindow.h"
#include "support/StubSceneWindow.h"

namespace {

using namespace polytest;

// World position of a block-local vertex.
kmt::Vector3D VertexWorld(const CFeatureBlock &block, const float *v) {
    // The three axes of the block are read from elements 0 to 2, 4 to 6 and 8 to 10, and the
    // vertex gives the steps along them. A vertex of (0, 0, 30) is the centre plus 30 times the
    // third axis. The sum is made in double, because world coordinates of millions of metres leave
    // a float too little precision.
    const float *m = block.GetBlockMatrix().m;
    return block.GetCenter() + kmt::Vector3D(m[0], m[1], m[2]) * double(v[0]) +
           kmt::Vector3D(m[4], m[5], m[6]) * double(v[1]) +
           kmt::Vector3D(m[8], m[9], m[10]) * double(v[2]);
}

// The point is taken by value because the conversion rewrites it in place, leaving the altitude in
// x.
double AltitudeOf(kmt::Vector3D world) {
    WorldToGeodetic(world);
    return world.x;
}

// The direction is the whole vector from the eye down to altitude 0, so it is as long as the
// starting height and not a unit vector.
kmt::Ray DownRay(double longitude, double latitude, double from = 1000.0) {
    const kmt::Vector3D eye = World(longitude, latitude, from);
    return kmt::Ray(eye, World(longitude, latitude, 0.0) - eye);
}

// Gives each test a layer with a flat style at absolute altitude. Tests that need another style
// replace it before they build.
class FlatPolygonBlock : public PolygonLayerFixture {
protected:
    void SetUp() override {
        // The base comes first, as it gives the layer its record and fields and publishes the eye
        // position.
        PolygonLayerFixture::SetUp();
        UseFlatStyle();
    }
    // Works on blocks the layer does not hold, since a plain ray query needs no proxies.
    bool RayHits(CFeatureBlock &block, double longitude, double latitude) {
        std::list<PickedGeometry> hits;
        block.PickGeometryProxy(DownRay(longitude, latitude), hits);
        return !hits.empty();
    }
};

TEST_F(FlatPolygonBlock, SquareGivesTwoTrianglesAndFourSegments) {
    const auto block = Build({{1, {Square(10.0, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetPolygonRecords().size(), 1u);
    const PolygonRecord &record = block->GetPolygonRecords()[0];
    // The closing point is dropped, so four corners give two triangles with three vertices each.
    // The outline has four segments of two indices, which makes 8, and six vertices of three
    // floats make the 18 below.
    EXPECT_EQ(record.vertexCount, 6);
    EXPECT_EQ(record.indexCount, 8);
    EXPECT_EQ(block->GetVertexBuffer().GetCount(), 18);
    EXPECT_EQ(block->GetIndexBuffer().GetUnsignedCount(), 8);
    // Every vertex lies on the polygon's plane at its altitude.
    const float *v = block->GetVertexBuffer().GetPointer();
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(AltitudeOf(VertexWorld(*block, v + 3 * i)), 0.0, 0.05);
    EXPECT_EQ(block->GetGeometryPosEP(1), record.sphereCenter);
    // An id that the block does not hold gives a default vector instead of failing.
    EXPECT_EQ(block->GetGeometryPosEP(77), kmt::Vector3D());
}

TEST_F(FlatPolygonBlock, ShortRingsAreDroppedAfterRepeatsAreRemoved) {
    struct Case {
        const char *name;
        Ring ring;
        int vertices; // -1: no record
    };
    // Repeated neighbours and the closing point go first, and then fewer than three points means
    // no polygon. The ring of three points keeps only two, so it gets no record. The repeated
    // triangle keeps three and gives one triangle of 3 vertices.
    const Case cases[] = {
        {"closed triangle", {{10, 45}, {10.01, 45}, {10, 45.01}, {10, 45}}, 3},
        {"three points", {{10, 45}, {10.01, 45}, {10, 45}}, -1},
        {"repeats only", {{10, 45}, {10, 45}, {10.01, 45}, {10.01, 45}, {10, 45}}, -1},
        {"repeats of a triangle",
         {{10, 45}, {10.01, 45}, {10.01, 45}, {10, 45.01}, {10, 45.01}, {10, 45}},
         3},
    };
    for (const Case &c : cases) {
        // The second feature is always good, so a block exists even when the first one is dropped,
        // and its id shows which record is left.
        const auto block = Build({{1, {c.ring}}, {2, {Square(11.0, 45.0, 0.01)}}});
        ASSERT_TRUE(block) << c.name;
        const auto &records = block->GetPolygonRecords();
        if (c.vertices < 0) {
            ASSERT_EQ(records.size(), 1u) << c.name;
            EXPECT_EQ(records[0].featureId, 2u) << c.name;
        } else {
            ASSERT_EQ(records.size(), 2u) << c.name;
            EXPECT_EQ(records[0].vertexCount, c.vertices) << c.name;
        }
    }
}

TEST_F(FlatPolygonBlock, HoleIsFilledAroundAndBothRingsOutlined) {
    const auto block = Build({{1, {Square(10.0, 45.0, 0.02), Square(10.005, 45.005, 0.01)}}});
    ASSERT_TRUE(block);
    // Each ring is outlined with four segments, so two rings give 2 * 8 = 16 indices.
    EXPECT_EQ(block->GetPolygonRecords().at(0).indexCount, 16);
    // The first ray falls in the frame between the rings, 0.002 degrees from the outer west side.
    // The second goes through the middle of the hole.
    EXPECT_TRUE(RayHits(*block, 10.002, 45.01));
    EXPECT_FALSE(RayHits(*block, 10.01, 45.01));
}

TEST_F(FlatPolygonBlock, RingsAreGroupedByNesting) {
    // A multipolygon: mainland with a lake holding an island, and a second
    // island apart, listed as the record lists them (exterior, hole,
    // exterior, exterior).
    const auto block = Build({{1,
                               {Square(10.0, 45.0, 0.04), Square(10.01, 45.01, 0.02),
                                Square(10.015, 45.015, 0.01), Square(10.1, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    EXPECT_TRUE(RayHits(*block, 10.005, 45.02)) << "mainland";
    // Longitude 10.012 lies between the lake's west side at 10.01 and the island's at 10.015, so
    // only water is below the ray.
    EXPECT_FALSE(RayHits(*block, 10.012, 45.02)) << "lake";
    EXPECT_TRUE(RayHits(*block, 10.02, 45.02)) << "island in the lake";
    EXPECT_TRUE(RayHits(*block, 10.105, 45.005)) << "island apart";
    // All four rings are outlined alike, whether they bound land or water, with 8 indices each.
    EXPECT_EQ(block->GetPolygonRecords().at(0).indexCount, 4 * 8);
}

TEST_F(FlatPolygonBlock, NestingDecidesHolesWhateverTheRingOrder) {
    struct Case {
        std::vector<Ring> rings;
        std::vector<std::pair<double, double>> filled, empty;
    };
    // In the first case the inner square spans 10.01 to 10.03, so 10.005 is land and 10.02 is in
    // the hole, although the hole is listed first. In the second the squares end at 10.01 and
    // begin at 10.02, so the ray at 10.015 passes between them.
    const Case cases[] = {
        // The hole given before its exterior.
        {{Square(10.01, 45.01, 0.02), Square(10.0, 45.0, 0.04)}, {{10.005, 45.02}}, {{10.02, 45.02}}},
        // Two exteriors side by side: neither is a hole of the other.
        {{Square(10.0, 45.0, 0.01), Square(10.02, 45.0, 0.01)},
         {{10.005, 45.005}, {10.025, 45.005}},
         {{10.015, 45.005}}},
    };
    for (const Case &c : cases) {
        const auto block = Build({{1, c.rings}});
        ASSERT_TRUE(block);
        for (const auto &[x, y] : c.filled)
            EXPECT_TRUE(RayHits(*block, x, y)) << x << " " << y;
        for (const auto &[x, y] : c.empty)
            EXPECT_FALSE(RayHits(*block, x, y)) << x << " " << y;
    }
}

TEST_F(FlatPolygonBlock, RingsAcrossTheAntimeridianStayWhole) {
    // One ring crossing it, and a multipolygon with a part on either side.
    const Ring across = {{179.99, 0.0}, {-179.99, 0.0}, {-179.99, 0.02}, {179.99, 0.02}, {179.99, 0.0}};
    const auto block = Build({{1, {across}}, {2, {Square(179.98, 1.0, 0.02), Square(-180.0, 1.0, 0.02)}}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetPolygonRecords().size(), 2u);
    EXPECT_EQ(block->GetPolygonRecords()[0].vertexCount, 6);
    EXPECT_TRUE(RayHits(*block, 180.0, 0.01));
    EXPECT_TRUE(RayHits(*block, 179.99, 1.01));
    EXPECT_TRUE(RayHits(*block, -179.99, 1.01));
    // Read as plain numbers, the ring from 179.99 to -179.99 would span almost the whole globe and
    // cover longitude 0. Taken the short way round it is 0.02 degrees wide, so nothing may be hit
    // here.
    EXPECT_FALSE(RayHits(*block, 0.0, 0.01));
}

TEST_F(FlatPolygonBlock, EqualKeysShareABatchAnotherFillColourMakesASecond) {
    // The cast relies on the flat style from SetUp being in place. The fill colour then follows
    // the last value of each feature below.
    static_cast<CFeatureStylePolygon2D *>(m_layer.GetLayerStyle())->m_pFillColor = FromField();
    const auto same = Build({{1, {Square(10.0, 45.0, 0.01)}, 0.0, "ff0000ff"},
                             {2, {Square(10.02, 45.0, 0.01)}, 0.0, "ff0000ff"}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->GetPolygonBatches().size(), 1u);
    // Two squares of 6 vertices share one batch when their colours are equal.
    EXPECT_EQ(same->GetPolygonBatches()[0].vertexCount, 12);
    const auto two = Build({{1, {Square(10.0, 45.0, 0.01)}, 0.0, "ff0000ff"},
                            {2, {Square(10.02, 45.0, 0.01)}, 0.0, "ff00ff00"}});
    ASSERT_TRUE(two);
    ASSERT_EQ(two->GetPolygonBatches().size(), 2u);
    // Each batch needs a draw record of its own, since the two differ in fill colour.
    ASSERT_EQ(two->GetDrawRecords().size(), 2u);
    for (const PolygonBatch &batch : two->GetPolygonBatches())
        EXPECT_EQ(batch.vertexCount, 6);
}

TEST(PolygonOffset, DrawOrderGivesOffsetUnits) {
    // The units are the draw order divided by -1000, so 500 gives -0.5 and -1 gives 0.001. An
    // order of -2000 would give 2 but is held at 1.
    const std::pair<int32_t, float> cases[] = {
        {500, -0.5f}, {-2000, 1.0f}, {0, 0.0f}, {1000, -1.0f}, {-1, 0.001f}};
    for (const auto &[order, units] : cases)
        EXPECT_FLOAT_EQ(CFeatureBlockPolygon2D::PolygonOffsetUnits(order), units) << order;
}

TEST_F(FlatPolygonBlock, WrongStyleOrNoLayerMakesNoBlock) {
    UseExtrudedStyle();
    // The block is constructed directly, because the factory would choose the class that fits the
    // extruded style and never pair this one with it.
    CFeatureBlockPolygon2D block(&m_layer, 1);
    FeatureGeometryMap none;
    EXPECT_FALSE(block.OnCreate(none));
    CFeatureBlockPolygon2D orphan(nullptr, 1);
    EXPECT_FALSE(orphan.OnCreate(none));
}

// Moving features to the ground height is spread over calls of 20 features each, so 45 features
// need three calls: 20, 20 and 5. The call that finishes the last feature returns true.
TEST_F(FlatPolygonBlock, AltitudeUpdateMovesTwentyFeaturesPerCall) {
    UseFlatStyle(AltitudeRelativeToGround);
    // The style is relative to the ground, and the layer's DEM mode is turned on before the block
    // is built.
    m_layer.SetDEMMode(true);
    std::vector<TestFeature> features;
    for (uint32_t id = 1; id <= 45; ++id)
        features.push_back({id, {Square(10.0 + 0.02 * id, 45.0, 0.01)}});
    auto block = Build(features);
    ASSERT_TRUE(block);
    StubSceneWindow ground([](double, double) { return 250.0; });
    block->SetScene(&ground);
    // The number is copied, since the buffer it comes from is changed by the updates. It is the
    // height of the first vertex in the block's own axes.
    const float before = block->GetVertexBuffer().GetPointer()[2];
    // This is a reference, so baseHeight read through it after the updates shows the new value.
    const PolygonRecord &last = block->GetPolygonRecords().back();
    const double lastBefore = AltitudeOf(VertexWorld(
        *block, block->GetVertexBuffer().GetPointer() + 3 * size_t(last.firstVertex)));
    EXPECT_FALSE(block->OnAltitudeUpdate());
    // The upload waits until every feature has moved, so the buffer is not marked while only some
    // of them have.
    EXPECT_FALSE(block->GetVertexBuffer().IsUploadPending());
    EXPECT_FALSE(block->OnAltitudeUpdate());
    EXPECT_FALSE(block->GetVertexBuffer().IsUploadPending());
    EXPECT_TRUE(block->OnAltitudeUpdate());
    EXPECT_TRUE(block->GetVertexBuffer().IsUploadPending());
    EXPECT_NEAR(block->GetVertexBuffer().GetPointer()[2] - before, 250.0f, 0.01f);
    EXPECT_DOUBLE_EQ(last.baseHeight, 250.0);
    const float *v = block->GetVertexBuffer().GetPointer() + 3 * size_t(last.firstVertex);
    // The last feature belongs to the third call, so its rise of 250 m shows that the final 5 were
    // reached as well.
    EXPECT_NEAR(AltitudeOf(VertexWorld(*block, v)) - lastBefore, 250.0, 0.1);
    // The scene is declared after the block and so is destroyed before it. Detaching it keeps the
    // block from holding a pointer to a dead object.
    block->SetScene(nullptr);
}

// Gives each test an extruded style whose roof height is the VALUE text of the feature, the last
// item in its braces.
class ExtrudedPolygonBlock : public PolygonLayerFixture {
protected:
    void SetUp() override {
        PolygonLayerFixture::SetUp();
        UseExtrudedStyle().m_pRoofAltitude = FromField();
    }
};

TEST_F(ExtrudedPolygonBlock, SquareGivesRoofWallsNormalsAndOutline) {
    const auto block = Build<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.01)}, 0.0, "30"}});
    ASSERT_TRUE(block);
    const PolygonRecord &record = block->GetPolygonRecords().at(0);
    // The roof takes 6 vertices and each of the four walls another 6, which makes 30. Each has a
    // normal of three floats, hence 90.
    EXPECT_EQ(record.vertexCount, 30);
    EXPECT_EQ(block->GetNormalBuffer().GetCount(), 90);
    // Eight segments are drawn, twice as many as for the flat square.
    EXPECT_EQ(record.indexCount, 16);
    const float *v = block->GetVertexBuffer().GetPointer();
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(AltitudeOf(VertexWorld(*block, v + 3 * i)), 30.0, 0.05) << "roof " << i;
    // Normals of walls are horizontal, the roof's points up.
    const float *n = block->GetNormalBuffer().GetPointer();
    // The roof comes first in the buffers, so element 2 is the upward part of a roof normal.
    // Vertex 6 is the first one after the roof, and its upward part is at 3 * 6 + 2 = 20.
    EXPECT_NEAR(n[2], 1.0f, 1e-4f);
    EXPECT_NEAR(n[3 * 6 + 2], 0.0f, 1e-4f);
}

TEST_F(ExtrudedPolygonBlock, RoofHeightFromTheStyle) {
    // An empty text gives the default height of 10 m, while "0" is a real height and "-20" puts
    // the roof below the base.
    const std::pair<const char *, double> cases[] = {{"", 10.0}, {"-20", -20.0}, {"0", 0.0}};
    double flatRadius = 0.0;
    for (const auto &[text, height] : cases) {
        const auto block =
            Build<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.01)}, 0.0, text}});
        ASSERT_TRUE(block) << text;
        const float *v = block->GetVertexBuffer().GetPointer();
        EXPECT_NEAR(AltitudeOf(VertexWorld(*block, v)), height, 0.05) << text;
        if (height == 0.0)
            flatRadius = block->GetRadius();
    }
    const auto low = Build<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.01)}, 0.0, "-20"}});
    // A roof 20 m below the base widens the bounding radius by the full 20 m, so the size of the
    // height counts and not its sign.
    EXPECT_NEAR(low->GetRadius(), flatRadius + 20.0, 1e-3);
    // With no roof value in the style at all, the height is the same 10 m as for an empty text.
    static_cast<CFeatureStylePolygon3D *>(m_layer.GetLayerStyle())->m_pRoofAltitude.reset();
    const auto none = Build<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.01)}}});
    EXPECT_NEAR(AltitudeOf(VertexWorld(*none, none->GetVertexBuffer().GetPointer())), 10.0, 0.05);
}

TEST_F(ExtrudedPolygonBlock, PointInsideAStraightEdgeAddsNoWall) {
    Ring ring = Square(10.0, 45.0, 0.01);
    // The extra point is the middle of the south side. If it were kept, five points would give
    // three roof triangles and five walls, 9 + 30 = 39 vertices. Dropping it leaves the 30 of the
    // plain square.
    ring.insert(ring.begin() + 1, {10.005, 45.0});
    const auto block = Build<CFeatureBlockPolygon3D>({{1, {ring}, 0.0, "30"}});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetPolygonRecords().at(0).vertexCount, 30);
}

TEST_F(ExtrudedPolygonBlock, GroundClampedLayerLoadsNoBlocks) {
    // The new style replaces the one from SetUp, and being clamped to the ground is enough for the
    // factory to give no block.
    UseExtrudedStyle(AltitudeClampToGround);
    EXPECT_FALSE(Build<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.01)}}}));
}

// Picks go to blocks the layer holds, so that features have proxies.
class PolygonPicks : public PolygonLayerFixture {
protected:
    std::vector<std::string> Ids(const IntersectVisitor &visitor) { return visitor.hitIds; }
    std::string Id(unsigned feature) { return m_layer.GetID() + "/" + std::to_string(feature); }
};

TEST_F(PolygonPicks, CircleContainmentNeedsTheWholePolygon) {
    UseFlatStyle();
    CFeatureBlockPolygon2D *block = Load({{1, {Square(10.0, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    struct Case {
        double x, y, radius;
        uint8_t mode;
        bool found;
    };
    // The square is about 1110 m high and 790 m wide, so its corners are some 680 m from the
    // middle and a radius of 2000 m holds them all. From the middle of the west side, 600 m
    // reaches the two western corners at about 556 m but not the eastern ones at about 960 m. The
    // last centre is over 3 km east of the square.
    const Case cases[] = {
        {10.005, 45.005, 2000.0, 1, true},
        {10.0, 45.005, 600.0, 1, false},
        {10.0, 45.005, 600.0, 0, true},
        {10.005, 45.005, 2000.0, 0, true},
        {10.05, 45.005, 600.0, 0, false},
    };
    for (const Case &c : cases) {
        Intersect2DCircleVisitor visitor(c.x, c.y, c.radius, c.mode);
        block->PickGeometryProxy(visitor);
        EXPECT_EQ(!visitor.hitIds.empty(), c.found) << c.x << " " << c.radius << " " << int(c.mode);
        if (c.found) {
            EXPECT_EQ(visitor.hitIds.at(0), Id(1));
        }
    }
}

TEST_F(PolygonPicks, PolygonQueryFindsEdgesCrossedWithoutVertices) {
    UseFlatStyle();
    CFeatureBlockPolygon2D *block = Load({{1, {Square(10.0, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    // The band passes right through the square from west to east between its corners, so only the
    // crossed sides can reveal the polygon.
    const std::vector<kmt::Vector2D> band = {
        {9.99, 45.004}, {10.02, 45.004}, {10.02, 45.006}, {9.99, 45.006}};
    const std::vector<kmt::Vector2D> insideOneTriangle = {
        {10.006, 45.001}, {10.008, 45.001}, {10.008, 45.002}};
    Intersect2DPolygonVisitor crossing(band, 0);
    block->PickGeometryProxy(crossing);
    EXPECT_EQ(crossing.hitIds, std::vector<std::string>{Id(1)});
    // The small query lies wholly inside the square and touches none of its sides. Intersection
    // looks for vertices and crossed edges, so a polygon that merely surrounds the query is not
    // found.
    Intersect2DPolygonVisitor within(insideOneTriangle, 0);
    block->PickGeometryProxy(within);
    EXPECT_TRUE(within.hitIds.empty());
    // In containment mode the crossing does not count, because all four corners lie outside the
    // band.
    Intersect2DPolygonVisitor containing(band, 1);
    block->PickGeometryProxy(containing);
    EXPECT_TRUE(containing.hitIds.empty());
}

// Looks straight down at the given place, with the same unit vector as the pick ray and as the
// last argument, so the click falls on the line of sight. The direction is normalised here, unlike
// in DownRay.
IntersectViewRayVisitor ClickAt(double longitude, double latitude, double from = 1000.0) {
    const kmt::Vector3D eye = World(longitude, latitude, from);
    kmt::Vector3D down = World(longitude, latitude, 0.0) - eye;
    down.Normalize();
    return IntersectViewRayVisitor(eye, down, 3, 5, 45.0, 768, down);
}

TEST_F(PolygonPicks, ClickFindsOutlinesNotInteriors) {
    UseFlatStyle();
    CFeatureBlockPolygon2D *block = Load({{1, {Square(10.0, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    IntersectViewRayVisitor middle = ClickAt(10.005, 45.005);
    block->PickGeometryProxy(middle);
    EXPECT_TRUE(middle.hits.empty());
    // The click is 0.00003 degrees, about 3 m, north of the south side, which is close enough to
    // snap to it from 1000 m up.
    IntersectViewRayVisitor edge = ClickAt(10.005, 45.00003);
    block->PickGeometryProxy(edge);
    ASSERT_EQ(edge.hits.size(), 1u);
    EXPECT_EQ(edge.hits[0].object, static_cast<Object *>(m_layer.GetGeometryProxy(1)));
    // A copy is converted, since the call works in place. Latitude comes back in y in radians and
    // is divided by kDegree to compare it in degrees.
    kmt::Vector3D at = edge.hits[0].vector;
    WorldToGeodetic(at);
    EXPECT_NEAR(at.y / kDegree, 45.0, 1e-6) << "on the south edge";
}

TEST_F(PolygonPicks, NearerOutlineWinsAcrossBlocks) {
    UseFlatStyle();
    // The same outline at the ground and 200 m up, in two blocks; the layer
    // offers its blocks in id order, so each order is tried.
    struct Case {
        int64_t lowBlock, highBlock;
    };
    // The first case offers the low block before the high one and the second does the reverse.
    // Blocks of the first case stay in the layer, so the second uses other block ids, and the
    // feature ids 10, 20, 40 and 30 differ too.
    for (const Case c : {Case{1, 2}, Case{4, 3}}) {
        const uint32_t low = uint32_t(c.lowBlock) * 10, high = uint32_t(c.highBlock) * 10;
        // Each case at a place of its own.
        const double west = 10.0 + 0.1 * double(c.lowBlock);
        ASSERT_TRUE(Load({{low, {Square(west, 45.0, 0.01)}, 0.0}}, c.lowBlock));
        ASSERT_TRUE(Load({{high, {Square(west, 45.0, 0.01)}, 200.0}}, c.highBlock));
        IntersectViewRayVisitor click = ClickAt(west + 0.005, 45.00003);
        m_layer.PickGeometryProxy(click);
        // Nearest may give null, so it is checked before it is followed. From 1000 m the raised
        // outline is 800 m away and the lower one 1000 m, so the raised one must win.
        ASSERT_TRUE(click.Nearest());
        EXPECT_EQ(click.Nearest()->object, static_cast<Object *>(m_layer.GetGeometryProxy(high)))
            << c.highBlock;
    }
}

TEST_F(PolygonPicks, RayMeetsRoofOrWallWhicheverComesFirst) {
    UseExtrudedStyle().m_pRoofAltitude = Constant(L"30");
    auto *block = Load<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    std::list<PickedGeometry> roof;
    block->PickGeometryProxy(DownRay(10.005, 45.005), roof);
    ASSERT_EQ(roof.size(), 1u);
    // The ray starts at 1000 m and the roof is at 30 m, which leaves 970 m.
    EXPECT_NEAR(roof.front().distance, 970.0, 0.5);
    // Level with the prism's middle, 100 m west of its west wall.
    const kmt::Vector3D origin = World(10.0 - 100.0 / (kMetresPerDegree * std::cos(45.0 * kDegree)),
                                       45.005, 15.0);
    std::list<PickedGeometry> wall;
    // At 15 m the ray runs under the 30 m roof and meets the west wall after 100 m. It aims at
    // 10.02, beyond the east wall at 10.01, yet one hit is expected, the nearer wall.
    block->PickGeometryProxy(kmt::Ray(origin, World(10.02, 45.005, 15.0) - origin), wall);
    ASSERT_EQ(wall.size(), 1u);
    EXPECT_NEAR(wall.front().distance, 100.0, 1.0);
}

TEST_F(PolygonPicks, SphereHoldingOnlyTheRoofFindsThePrismWhenIntersecting) {
    UseExtrudedStyle().m_pRoofAltitude = Constant(L"100");
    auto *block = Load<CFeatureBlockPolygon3D>({{1, {Square(10.0, 45.0, 0.0001)}}});
    ASSERT_TRUE(block);
    // The square measures about 11 m by 8 m, so its roof corners lie within 7 m of this point and
    // the 10 m sphere holds the roof. The base is 100 m lower, which is why containment fails
    // below.
    const kmt::Vector3D roofCentre = World(10.00005, 45.00005, 100.0);
    IntersectSphereVisitor intersecting(roofCentre, 10.0, 0);
    block->PickGeometryProxy(intersecting);
    EXPECT_EQ(intersecting.hitIds.size(), 1u);
    IntersectSphereVisitor containing(roofCentre, 10.0, 1);
    block->PickGeometryProxy(containing);
    EXPECT_TRUE(containing.hitIds.empty());
}

TEST_F(PolygonPicks, NoQueryFindsAFeatureBeyondItsWindow) {
    for (const bool extruded : {false, true}) {
        if (extruded)
            UseExtrudedStyle().m_pLODMax = Constant(L"5000");
        else
            UseFlatStyle().m_pLODMax = Constant(L"5000");
        // The first block stays in the layer, so the second pass takes another id for both its
        // block and its feature.
        const int64_t id = extruded ? 2 : 1;
        CFeatureBlock *block =
            extruded ? static_cast<CFeatureBlock *>(
                           Load<CFeatureBlockPolygon3D>({{uint32_t(id), {Square(10.0, 45.0, 0.01)}}}, id))
                     : Load({{uint32_t(id), {Square(10.0, 45.0, 0.01)}}}, id);
        ASSERT_TRUE(block);
        const kmt::Vector3D centre = World(10.005, 45.005, 0.0);
        // Asks the block itself each kind of query once and adds up the hits: circle, polygon,
        // sphere, box, frustum, click and ray. The volumes are made much larger than the square,
        // so only the distance window can keep a feature out.
        auto countHits = [&] {
            size_t found = 0;
            Intersect2DCircleVisitor circle(10.005, 45.005, 5000.0, 0);
            block->PickGeometryProxy(circle);
            Intersect2DPolygonVisitor polygon(
                {{9.9, 44.9}, {10.1, 44.9}, {10.1, 45.1}, {9.9, 45.1}}, 0);
            block->PickGeometryProxy(polygon);
            IntersectSphereVisitor sphere(centre, 5000.0, 0);
            block->PickGeometryProxy(sphere);
            Intersect3DBoxVisitor box(World(10.005, 45.005, -50.0), 5000.0, 5000.0, 100.0, 0);
            block->PickGeometryProxy(box);
            Intersect3DFrustumVisitor frustum(World(10.005, 45.005, 2000.0),
                                              World(10.005, 45.005, -2000.0), 1.0, 1.0, 0);
            block->PickGeometryProxy(frustum);
            found += circle.hitIds.size() + polygon.hitIds.size() + sphere.hitIds.size() +
                     box.hitIds.size() + frustum.hitIds.size();
            // A click finds outlines only, so it aims just inside the south side, while the plain
            // ray below can use the middle.
            IntersectViewRayVisitor click = ClickAt(10.005, 45.00003, 2000.0);
            block->PickGeometryProxy(click);
            found += click.hits.size();
            std::list<PickedGeometry> hits;
            block->PickGeometryProxy(DownRay(10.005, 45.005, 2000.0), hits);
            return found + hits.size();
        };
        // At 2000 m the eye is inside the window that ends at 5000 m, and at 100000 m it is far
        // beyond. Only the published eye changes between the two counts.
        PublishEyePosition(World(10.005, 45.005, 2000.0));
        EXPECT_EQ(countHits(), 7u) << "within the window, each query finds it once";
        PublishEyePosition(World(10.005, 45.005, 100000.0));
        EXPECT_EQ(countHits(), 0u) << extruded;
    }
}

TEST_F(PolygonPicks, AHitWithoutProxyIsSkipped) {
    UseFlatStyle();
    // Built but never handed to the layer: its features have no proxies.
    const auto block = Build({{1, {Square(10.0, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    // This circle and the click below both find the same square in earlier tests where the block
    // was loaded, so the missing proxy alone explains the empty results.
    Intersect2DCircleVisitor circle(10.005, 45.005, 2000.0, 0);
    block->PickGeometryProxy(circle);
    EXPECT_TRUE(circle.hitIds.empty());
    IntersectViewRayVisitor click = ClickAt(10.005, 45.00003);
    block->PickGeometryProxy(click);
    EXPECT_TRUE(click.hits.empty());
}

} // namespace
