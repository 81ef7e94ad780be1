/*
 * Runs the pick queries against polyline blocks: sphere, circle, polygon, box, frustum, ray and
 * view ray. Each test describes its features in degrees, has the fixture build a block, and hands
 * that block a visitor or a ray whose hits are then compared. Visitors report through the proxies
 * that a layer makes for the blocks it keeps, so most tests build with the default keep and one
 * leaves it out on purpose. The published eye position is shared state that decides fading, so
 * tests that depend on distance publish their own. The last test sends the queries through the
 * layer instead of to a block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FeatureLayer/CFeatureBlockLine.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "LineBlockFixture.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"

namespace {

using kmt::Vector3D;
using test::EastwardLine;
using test::LineFeature;

Vector3D World(double longitude, double latitude, double altitude = 0.0) {
    return CFeatureBlockLine::PlacePoint({longitude, latitude, altitude}, 0.0);
}

// The world origin is the centre of the globe, so the normalised position is the outward direction
// there. The argument must not be the origin itself.
Vector3D Up(const Vector3D &at) {
    Vector3D up = at;
    up.Normalize();
    return up;
}

class LinePickTest : public testing::Test, protected test::LineLayerFixture {
protected:
    // The eye stands 2000 m above the middle of the usual test line, inside the default window of
    // 0 to 1e16 m, so nothing fades unless a test asks for it.
    void SetUp() override { PublishEyePosition(World(8.001, 45.0, 2000.0)); }
    // Hit ids have the form of the layer's id, a slash and the feature number.
    std::string Id(unsigned feature) { return Layer().GetID() + "/" + std::to_string(feature); }
};

TEST_F(LinePickTest, SpheresTakeWholePartsOrTouchedOnes) {
    // Vertices 0, 1, 1, 2 of a thin line 79 m a step.
    LineFeature feature;
    feature.id = 3;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    struct Case {
        const char *name;
        Vector3D center;
        double radius;
        uint8_t mode;
        bool found;
    };
    // Mode 1 asks for containment and mode 0 for intersection. With points 79 m apart, the 60 m
    // sphere centred between the first two has them at 39 m but the third at 118 m, so containment
    // fails. The 90 m sphere on the middle point has both ends at 79 m and takes the part. The
    // last centre is about 1.1 km north of the line.
    const Case cases[] = {
        {"around the first two points, containment", World(8.0005, 45.0), 60.0, 1, false},
        {"around all three, containment", World(8.001, 45.0), 90.0, 1, true},
        {"around the first point, intersection", World(8.0, 45.0), 5.0, 0, true},
        {"beside the line, intersection", World(8.0, 45.01), 5.0, 0, false},
    };
    for (const Case &c : cases) {
        IntersectSphereVisitor sphere(c.center, c.radius, c.mode);
        block->PickGeometryProxy(sphere);
        // The whole list is compared, so a feature reported twice would fail as well as one not
        // found.
        EXPECT_EQ(sphere.hitIds == std::vector<std::string>{Id(3)}, c.found) << c.name;
    }
}

TEST_F(LinePickTest, ACircleAroundTheWholeBlockTakesEveryPart) {
    LineFeature a, b;
    a.parts = {EastwardLine(8.0, 45.0, 3, 0.001, 500.0)};
    b.id = 2;
    b.parts = {EastwardLine(8.0, 45.002, 3, 0.001, 500.0)};
    CFeatureBlockLine *block = Build({a, b});
    ASSERT_TRUE(block);
    // The block's radius plus the distance between the two centres reaches past the far side of
    // its bounding sphere, so the circle holds the block wherever its centre lies. One more metre
    // keeps the test off the exact boundary.
    const double beyond = block->GetRadius() + kmt::Distance(block->GetCenter(), World(8.001, 45.001));
    // When the whole block lies inside, containment and intersection have to give the same answer,
    // in feature order.
    for (uint8_t mode : {0, 1}) {
        Intersect2DCircleVisitor whole(8.001, 45.001, beyond + 1.0, mode);
        block->PickGeometryProxy(whole);
        EXPECT_EQ(whole.hitIds, (std::vector<std::string>{Id(1), Id(2)}));
    }
    // A small circle around one end of the first line only.
    Intersect2DCircleVisitor one(8.0, 45.0, 20.0, 0);
    block->PickGeometryProxy(one);
    EXPECT_EQ(one.hitIds, std::vector<std::string>{Id(1)});
}

TEST_F(LinePickTest, PolygonsTakeVerticesOrCrossedSegments) {
    LineFeature feature;
    feature.parts = {EastwardLine(8.0, 45.0, 2, 0.01)};
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    // The ring has four corners and does not repeat the first one at its end.
    auto square = [](double west, double south, double size) {
        return std::vector<kmt::Vector2D>{
            {west, south}, {west + size, south}, {west + size, south + size}, {west, south + size}};
    };
    struct Case {
        const char *name;
        std::vector<kmt::Vector2D> ring;
        uint8_t mode;
        bool found;
    };
    // The line runs from 8.0 to 8.01. A square of side 0.03 from 7.99 ends at 8.02 and holds both
    // ends, while one of side 0.015 ends at 8.005 and holds only the first. The square from 8.004
    // to 8.006 holds no vertex, so it can be found only by testing the segment against its sides.
    const Case cases[] = {
        {"around both ends, containment", square(7.99, 44.99, 0.03), 1, true},
        {"around one end, containment", square(7.99, 44.99, 0.015), 1, false},
        {"around one end, intersection", square(7.99, 44.99, 0.015), 0, true},
        {"across the middle, no vertex", square(8.004, 44.999, 0.002), 0, true},
        {"beside the line", square(8.004, 45.002, 0.002), 0, false},
    };
    for (const Case &c : cases) {
        Intersect2DPolygonVisitor polygon(c.ring, c.mode);
        // The visitor judges its own ring, and a ring it refused would make the cases that expect
        // no hit pass for the wrong reason.
        ASSERT_TRUE(polygon.valid) << c.name;
        block->PickGeometryProxy(polygon);
        EXPECT_EQ(!polygon.hitIds.empty(), c.found) << c.name;
    }
}

TEST_F(LinePickTest, ABoxListsAFeatureOncePerPart) {
    LineFeature feature;
    feature.id = 4;
    feature.parts = {EastwardLine(8.0, 45.0, 2, 0.0005, 10.0),
                     EastwardLine(8.0, 45.0005, 2, 0.0005, 10.0)};
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    // The box is centred between the two parts, which lie about 55 m apart, so containment holds
    // for both. Hits are gathered per part and not merged, so whoever reads the list has to expect
    // the same id twice.
    Intersect3DBoxVisitor box(World(8.00025, 45.00025), 500.0, 500.0, 100.0, 1);
    block->PickGeometryProxy(box);
    EXPECT_EQ(box.hitIds, (std::vector<std::string>{Id(4), Id(4)}));
    const Vector3D apex = World(8.00025, 45.00025, 3000.0);
    // The frustum looks down from 3000 m and ends 10 m below the ground, so the parts at 10 m
    // altitude lie before its far end.
    Intersect3DFrustumVisitor frustum(apex, World(8.00025, 45.00025, -10.0), 1.0, 1.0, 1);
    block->PickGeometryProxy(frustum);
    EXPECT_EQ(frustum.hitIds.size(), 2u);
}

TEST_F(LinePickTest, AThinLineIsHitWithinAHundredthOfItsDistance) {
    // A 20 m segment 1000 m below the ray's origin.
    LineFeature feature;
    feature.id = 7;
    feature.parts = {{{8.0, 45.0, 0.0}, {8.000254, 45.0, 0.0}}};
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    const Vector3D middle = World(8.000127, 45.0);
    // The step to a point 111 m north is short enough to count as horizontal, so moving the ray
    // along it changes the distance to the side and hardly the height.
    Vector3D north = World(8.000127, 45.001) - middle;
    north.Normalize();
    // A hundredth of 1000 m is 10 m, so rays 9 m to either side hit and rays 11 m to either side
    // miss.
    for (const auto &[aside, hit] : {std::pair{0.0, true}, {9.0, true}, {-9.0, true},
                                     {11.0, false}, {-11.0, false}}) {
        const Vector3D origin = middle + Up(middle) * 1000.0 + north * aside;
        // The eye moves with the ray's origin, so the distance to the line is the same 1000 m
        // measured from either.
        PublishEyePosition(origin);
        std::list<PickedGeometry> hits;
        block->PickGeometryProxy(kmt::Ray(origin, -Up(middle)), hits);
        // A fatal check is needed here, because front() on an empty list is undefined.
        ASSERT_EQ(hits.size(), hit ? 1u : 0u) << aside;
        if (hit) {
            EXPECT_EQ(hits.front().featureId, 7u);
            EXPECT_NEAR(hits.front().distance, 1000.0f, 1.0f);
        }
    }
}

// A width of 20 m puts the ribbon's edges 10 m from its middle, so 8 m aside hits and 12 m misses.
// The rule for thin lines could not give this: a hundredth of the ray's 500 m is 5 m, which would
// lose the hit at 8 m, and a hundredth of the eye's 2000 m is 20 m, which would add one at 12 m.
TEST_F(LinePickTest, RibbonsAreHitOnTheirQuads) {
    LineFeature feature;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    feature.width = 20.0;
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    // This is the middle of the second segment, away from the joint at 8.001 and from the end of
    // the line.
    const Vector3D at = World(8.0015, 45.0);
    Vector3D north = World(8.0015, 45.001) - at;
    north.Normalize();
    for (const auto &[aside, hit] : {std::pair{0.0, true}, {8.0, true}, {12.0, false}}) {
        std::list<PickedGeometry> hits;
        block->PickGeometryProxy(kmt::Ray(at + Up(at) * 500.0 + north * aside, -Up(at)), hits);
        EXPECT_EQ(hits.size(), hit ? 1u : 0u) << aside;
    }
}

TEST_F(LinePickTest, FadingPartsAreLeftToTheVolumeQueries) {
    LineFeature feature;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    // The window now begins at 5000 m, so the eye from SetUp at 2000 m would be too near and the
    // test places its own.
    feature.minDistance = 5000.0;
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    const LinePartRecord &part = block->GetLineParts()[0];
    // Fade 0.5 + (d - near) / 2r = 0.25 at d = near - r / 2.
    const double d = 5000.0 - 0.5 * part.sphereRadius;
    const Vector3D eye = part.sphereCenter + Up(part.sphereCenter) * d;
    PublishEyePosition(eye);
    float fade = 0.0f;
    // Cull still reports the part as visible, and only the fade shows that it is partly
    // transparent. That separates this case from a part that is culled outright.
    ASSERT_TRUE(block->Cull(5000.0, 1e16, part.sphereCenter, part.sphereRadius, fade));
    EXPECT_NEAR(fade, 0.25f, 0.01f);
    std::list<PickedGeometry> hits;
    // The ray points straight at the part's centre, so the empty list is due to the fade and not
    // to a poor aim.
    block->PickGeometryProxy(kmt::Ray(eye, part.sphereCenter - eye), hits);
    EXPECT_TRUE(hits.empty());
    // The part is about 79 m in radius, so the sphere of 1000 m contains it, and the sphere query
    // takes it despite the fade.
    IntersectSphereVisitor sphere(part.sphereCenter, 1000.0, 1);
    block->PickGeometryProxy(sphere);
    EXPECT_EQ(sphere.hitIds.size(), 1u);
}

TEST_F(LinePickTest, TheViewRaySnapsToTheNearestVertex) {
    LineFeature feature;
    feature.id = 5;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    CFeatureBlockLine *block = Build({feature});
    ASSERT_TRUE(block);
    const Vector3D vertex = World(8.001, 45.0);
    const Vector3D eye = vertex + Up(vertex) * 1000.0;
    IntersectViewRayVisitor pick(eye, -Up(vertex), IntersectViewRayVisitor::kSnapVertices, 3, 60.0,
                                 600, -Up(vertex));
    block->PickGeometryProxy(pick);
    ASSERT_EQ(pick.hits.size(), 1u);
    // The hit refers to the proxy object itself, so the proxy is cast to the same base type before
    // the pointers are compared.
    EXPECT_EQ(pick.hits[0].object, static_cast<Object *>(Layer().GetGeometryProxy(5)));
    EXPECT_LT(kmt::Distance(pick.hits[0].vector, vertex), 0.5);
    // Towards a point of the ground 110 m beside the line.
    Vector3D aside = World(8.0015, 45.001) - eye;
    aside.Normalize();
    IntersectViewRayVisitor miss(
        eye, aside, IntersectViewRayVisitor::kSnapVertices | IntersectViewRayVisitor::kSnapEdges, 3,
        60.0, 600, -Up(vertex));
    // Edges are allowed here as well as vertices, so the miss shows that the snapping distance is
    // limited for both.
    block->PickGeometryProxy(miss);
    EXPECT_TRUE(miss.hits.empty());
}

TEST_F(LinePickTest, DrapedBlocksAndFeaturesWithoutProxiesAnswerNothing) {
    LineFeature feature;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    // Not kept by the layer: its features have no proxy.
    std::unique_ptr<CFeatureBlockLine> loose(Build({feature}, false));
    // The first block was built while the layer was absolute, so it lacks only proxies. The switch
    // has to come between the two builds for the second one to be draped.
    SetDraped(true);
    CFeatureBlockLine *draped = Build({feature}, false);
    std::unique_ptr<CFeatureBlockLine> drapedOwner(draped);
    // Both blocks lie well within every query of the loop, so an empty answer cannot come from the
    // geometry.
    for (CFeatureBlockLine *block : {loose.get(), draped}) {
        ASSERT_TRUE(block);
        IntersectSphereVisitor sphere(World(8.001, 45.0), 1000.0, 0);
        block->PickGeometryProxy(sphere);
        EXPECT_TRUE(sphere.hitIds.empty());
        Intersect2DCircleVisitor circle(8.001, 45.0, 1000.0, 0);
        block->PickGeometryProxy(circle);
        EXPECT_TRUE(circle.hitIds.empty());
        const Vector3D at = World(8.001, 45.0);
        IntersectViewRayVisitor pick(at + Up(at) * 100.0, -Up(at), 3, 3, 60.0, 600, -Up(at));
        block->PickGeometryProxy(pick);
        EXPECT_TRUE(pick.hits.empty());
    }
    std::list<PickedGeometry> hits;
    const Vector3D at = World(8.001, 45.0);
    // Only the draped block is asked with a plain ray, which reports features by number.
    draped->PickGeometryProxy(kmt::Ray(at + Up(at) * 100.0, -Up(at)), hits);
    EXPECT_TRUE(hits.empty());
}

// The layer hands each query to the blocks whose cells may meet it.
TEST_F(LinePickTest, TheLayerOffersQueriesToTheBlocksTheyReach) {
    // The second line lies on another part of the globe and has its own feature id, so a query
    // handed to the wrong block would show up in the ids.
    LineFeature near, far;
    near.parts = {EastwardLine(8.0, 45.0, 3, 0.001)};
    far.id = 2;
    far.parts = {EastwardLine(60.0, -30.0, 3, 0.001)};
    // The two blocks get different ids so that the layer can hold both at once.
    ASSERT_TRUE(Build({near}, true, nullptr, 0));
    ASSERT_TRUE(Build({far}, true, nullptr, 1));
    const Vector3D at = World(8.001, 45.0);
    struct Case {
        uint8_t queryMask, layerMask;
        size_t found;
    };
    // A query mask of 0 finds the feature whatever the layer's mask, even 0. Other masks must
    // share a bit with the layer's: 4 and 2 share none and find nothing, while 6 and 2 share the
    // bit 2.
    for (const Case &c : {Case{0, 255, 1}, Case{0, 0, 1}, Case{4, 2, 0}, Case{6, 2, 1}}) {
        Layer().SetVisibleMask(c.layerMask);
        IntersectSphereVisitor sphere(at, 1000.0, 0);
        sphere.visibleMask = c.queryMask;
        Layer().PickGeometryProxy(sphere);
        EXPECT_EQ(sphere.hitIds.size(), c.found) << int(c.queryMask) << " " << int(c.layerMask);
    }
    // The loop leaves the layer's mask at 2, so it is opened again before the visitors that keep
    // their default mask.
    Layer().SetVisibleMask(255);
    Intersect2DCircleVisitor circle(8.001, 45.0, 1000.0, 0);
    Layer().PickGeometryProxy(circle);
    EXPECT_EQ(circle.hitIds, std::vector<std::string>{Id(1)});
    Intersect2DPolygonVisitor polygon({{7.9, 44.9}, {8.1, 44.9}, {8.1, 45.1}, {7.9, 45.1}}, 1);
    Layer().PickGeometryProxy(polygon);
    EXPECT_EQ(polygon.hitIds, std::vector<std::string>{Id(1)});
    Intersect3DBoxVisitor box(at, 1000.0, 1000.0, 100.0, 0);
    Layer().PickGeometryProxy(box);
    EXPECT_EQ(box.hitIds, std::vector<std::string>{Id(1)});
    Intersect3DFrustumVisitor frustum(at + Up(at) * 3000.0, at - Up(at) * 10.0, 1.0, 1.0, 0);
    Layer().PickGeometryProxy(frustum);
    EXPECT_EQ(frustum.hitIds, std::vector<std::string>{Id(1)});
    IntersectViewRayVisitor pick(at + Up(at) * 1000.0, -Up(at), 3, 3, 60.0, 600, -Up(at));
    Layer().PickGeometryProxy(pick);
    ASSERT_EQ(pick.hits.size(), 1u);
    EXPECT_EQ(pick.hits[0].object, static_cast<Object *>(Layer().GetGeometryProxy(1)));
}

} // namespace
