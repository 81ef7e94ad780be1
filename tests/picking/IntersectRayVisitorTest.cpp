/*
 * Checks how picking rays record hits and which shapes they meet, mostly by looking straight down
 * from 100 m above one ground point, so that an expected distance is 100 minus the height of the
 * surface met. Shapes are rebuilt first, then accept hands them the visitor, which gathers its
 * results in hits. The first test drives the recording calls directly and fixes the two modes: 0
 * keeps the nearest hit, 1 keeps each one. Later tests cover fill, visibility masks, group
 * attributes and the view-ray visitor, which snaps to corners and edges instead.
 */
#include "picking/IntersectRayVisitor.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "picking/IntersectViewRayVisitor.h"
#include "primitives/C3DArrow.h"
#include "primitives/CBox.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CPipeLine.h"
#include "primitives/ClampedCircle.h"
#include "primitives/ShapeProbe.h"
#include "scene/CGroup.h"
#include "scene/CInformationTree.h"

namespace {

using kmt::Vector3D;
using Box = test::Probe<CBox>;
using Pipe = test::Probe<CPipeLine>;

const Vector3D kBase = test::OnGround(10.0, 20.0);
// The base point lies at distance R from the centre, so dividing by R gives a unit vector. It must
// stay below kBase, since constants in one file are initialised in the order they are written.
const Vector3D kUp = kBase / test::R;

// Has no geometry; the hit tests need only distinct addresses to tell which object was recorded.
struct Named : CInfoTreeItem {};

// An eye 100 m above the base, looking down.
IntersectRayVisitor DownRay(uint8_t mode) {
    return IntersectRayVisitor(kBase + kUp * 100.0, -kUp, mode);
}

TEST(IntersectRayVisitor, HitRecording) {
    Named a, b, c;
    {
        // In mode 0 a new hit must be no farther than the current nearest, and it then takes the
        // place of the old one.
        IntersectRayVisitor v({0, 0, 0}, {1, 0, 0}, 0);
        EXPECT_TRUE(v.AddHit(&a, 5.0f));
        EXPECT_FALSE(v.AddHit(&b, 6.0f)); // farther
        EXPECT_TRUE(v.AddHit(&c, 5.0f));  // equal replaces
        ASSERT_EQ(v.hits.size(), 1u);
        EXPECT_EQ(v.hits[0].object, &c);
        // A hit added without a vector of its own gets the ray's direction, not the point that was
        // met, which would be (5, 0, 0).
        EXPECT_EQ(v.hits[0].vector, Vector3D(1, 0, 0));
        // AddNearHit puts a second entry beside the nearest one and leaves the nearest distance at
        // 5, although 4 is closer. SetNearestHit then clears both entries and lowers the distance
        // to 3.
        EXPECT_TRUE(v.AddNearHit(&a, 4.0f, {0, 0, 1}));
        EXPECT_EQ(v.hits.size(), 2u);
        EXPECT_FLOAT_EQ(v.nearest, 5.0f);
        EXPECT_TRUE(v.SetNearestHit(&b, 3.0f, {0, 1, 0}));
        ASSERT_EQ(v.hits.size(), 1u);
        EXPECT_FLOAT_EQ(v.nearest, 3.0f);
    }
    {
        // Mode 1 keeps hits in order of arrival, not sorted: 5, 2, 9. The nearest distance is
        // still tracked, here 2, so hits[0] need not be the closest.
        IntersectRayVisitor v({0, 0, 0}, {1, 0, 0}, 1);
        EXPECT_TRUE(v.AddHit(&a, 5.0f));
        EXPECT_TRUE(v.AddHit(&b, 2.0f));
        EXPECT_TRUE(v.AddHit(&c, 9.0f));
        ASSERT_EQ(v.hits.size(), 3u);
        EXPECT_EQ(v.hits[0].object, &a);
        EXPECT_EQ(v.hits[2].object, &c);
        EXPECT_FLOAT_EQ(v.nearest, 2.0f);
        // Both calls belong to mode 0 and are refused here, even with a distance below the current
        // nearest.
        EXPECT_FALSE(v.SetNearestHit(&a, 1.0f, {}));
        EXPECT_FALSE(v.AddNearHit(&a, 1.0f, {}));
    }
}

TEST(IntersectRayVisitor, BoxFillLinesAndClamping) {
    // The centre ray is 10 m from the nearest side of the 20 m box, so it can meet only the fill.
    // A clear fill therefore gives no hit, and neither does a filled box clamped to the ground.
    struct Case {
        const char *name;
        double fillAlpha;
        HeightStyleCode style;
        Vector3D offset; // of the ray from the box's axis, east-ish
        bool hit;
    } cases[] = {
        {"filled, centre", 1.0, HeightAbsolute, {0, 0, 0}, true},
        {"filled, beside", 1.0, HeightAbsolute, {30, 0, 0}, false},
        {"clear fill, centre: lines only", 0.0, HeightAbsolute, {0, 0, 0}, false},
        {"filled but clamped to the ground", 1.0, HeightClampToGround, {0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        // Wide enough that the lines (1% of their distance wide) stay clear
        // of the centre.
        Box box(kBase, 20.0, 20.0, 3.0, 0.0, 0x0000FF, c.fillAlpha, 0x00FF00, c.style, L"box");
        box.Rebuild();
        IntersectRayVisitor v = DownRay(0);
        // The offset is added along the world's axes, not along the box's own.
        v.ray.origin += c.offset;
        box.accept(v);
        EXPECT_EQ(!v.hits.empty(), c.hit) << c.name;
        if (c.hit && !v.hits.empty()) {
            // The box is 3 m high, so its top is 100 - 3 = 97 m from the eye.
            EXPECT_NEAR(v.hits[0].distance, 97.0, 0.01) << c.name;
        }
    }
}

TEST(IntersectRayVisitor, ClearFillHitOnAnEdgeAndMaskFilter) {
    // With a fill alpha of 0 only the outline can be hit. The corner is at half of each side, 4 /
    // 2 = 2 east and 2 / 2 = 1 north.
    Box box(kBase, 4.0, 2.0, 3.0, 0.0, 0x0000FF, 0.0, 0x00FF00, HeightAbsolute, L"box");
    box.Rebuild();
    // Straight down a vertical edge of the box (corner at east 2, north 1).
    const Vector3D east = box.Axis(0), north = box.Axis(1);
    IntersectRayVisitor v(kBase + east * 2.0 + north * 1.0 + kUp * 100.0, -kUp, 0);
    box.accept(v);
    // Several edges meet at this corner, but mode 0 leaves a single hit. The distance may be off
    // by half a metre, where the filled top above allows only 0.01.
    ASSERT_EQ(v.hits.size(), 1u);
    EXPECT_NEAR(v.hits[0].distance, 97.0, 0.5);

    IntersectRayVisitor masked = DownRay(0);
    box.SetVisibleMask(2);
    masked.visibleMask = 1;
    box.accept(masked);
    EXPECT_TRUE(masked.hits.empty());
    box.SetVisibleMask(0);
    IntersectRayVisitor unfiltered = DownRay(0);
    unfiltered.visibleMask = 0;
    // The centre ray needs a filled top to hit, so the fill is made opaque and the box rebuilt
    // before the mask-0 cases.
    box.SetBgAlpha(1.0);
    box.Rebuild();
    box.accept(unfiltered);
    EXPECT_EQ(unfiltered.hits.size(), 1u) << "mask 0 examines a mask-0 object";
    // Same box and same ray as the hit just above, so the mask alone decides: the default of 255
    // shares no bit with 0.
    IntersectRayVisitor filtered = DownRay(0);
    box.accept(filtered);
    EXPECT_TRUE(filtered.hits.empty()) << "mask 255 skips a mask-0 object";
}

TEST(IntersectRayVisitor, PipeSeenAlongItsAxisHitOnItsCap) {
    Pipe pipe(kBase, kBase + kUp * 10.0, 1.0, 12, 0.0, 0.0, 1.0, 0x00FF00, HeightAbsolute, L"p");
    pipe.Rebuild();
    IntersectRayVisitor v = DownRay(0);
    // The ray runs parallel to the pipe's wall and 0.3 m off its axis, so only the end cap can
    // stop it, at 100 - 10 = 90 m.
    v.ray.origin += pipe.Axis(0) * 0.3;
    pipe.accept(v);
    ASSERT_EQ(v.hits.size(), 1u);
    EXPECT_NEAR(v.hits[0].distance, 90.0, 0.01);
}

// Solids keep no outline ring; what they show is their built vertices, and
// a ray down onto each meets its top (or, for the cone, its side).
TEST(IntersectRayVisitor, SolidsWithoutAnOutlineRingAreHit) {
    auto cylinder = std::make_unique<test::Probe<CCylinder>>(
        kBase, 10.0, 6.0, 16, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"cylinder");
    auto cone = std::make_unique<test::Probe<CCone>>(kBase, 10.0, 6.0, 16, 0x0000FF, 1.0,
                                                     0x00FF00, HeightAbsolute, L"cone");
    // Style 0: head and shaft under one outline, the shaft across the centre.
    auto arrow = std::make_unique<test::Probe<C3DArrow>>(kBase, 20.0, 0, 6.0, 0x0000FF, 1.0,
                                                         0x00FF00, HeightAbsolute, L"arrow");
    struct Case {
        const char *name;
        CRenderablePrimitive *shape;
        // Rebuild is called through the differing Probe types, while the table holds base
        // pointers, so each row wraps the call for its own shape. The lambdas refer to the local
        // pointers above and must not outlive them.
        std::function<void()> rebuild;
        double offset; // of the ray from the anchor, along the first axis
        double top;    // height above the anchor where the ray meets it
    } cases[] = {
        {"cylinder", cylinder.get(), [&] { cylinder->Rebuild(); }, 1.0, 6.0},
        // Half way out along the radius the side stands at half the height.
        {"cone", cone.get(), [&] { cone->Rebuild(); }, 5.0, 3.0},
        {"3D arrow", arrow.get(), [&] { arrow->Rebuild(); }, 0.5, 6.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.rebuild();
        ASSERT_TRUE(c.shape->GetWorldRing().empty()) << "the case is about shapes without a ring";
        // Any level direction: the cylinder and cone are round, and the
        // arrow's shaft is wider than the offset.
        Vector3D side = Vector3D(0, 0, 1) ^ kUp;
        // The cross product is shorter than 1 unless the two vectors are at right angles. Without
        // this step the ray would move less than c.offset, and the cone's expected height would be
        // wrong.
        side.Normalize();
        IntersectRayVisitor v = DownRay(0);
        v.ray.origin += side * c.offset;
        c.shape->accept(v);
        ASSERT_EQ(v.hits.size(), 1u);
        EXPECT_EQ(v.hits[0].object, c.shape);
        // This gives 94 for the cylinder and the arrow and 97 for the cone, whose side at 5 of 10
        // m out stands at 6 * (1 - 5 / 10) = 3 m. The tolerance leaves room for round sides built
        // from flat facets.
        EXPECT_NEAR(v.hits[0].distance, 100.0 - c.top, 0.1);
    }
}

TEST(IntersectVisitor, GroupGateHidesWholeSubtree) {
    Box box(kBase, 4.0, 2.0, 3.0, 0.0, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"box");
    box.Rebuild();
    CGroup outer, inner;
    inner.AddChild(&box);
    outer.AddChild(&inner);
    // The bit of value 2 opens a group to the visitor. 253 is 255 without that bit and hides the
    // box from either level, while 2 alone is enough, so the other bits play no part here.
    struct Case {
        uint8_t outer, inner;
        bool found;
    } cases[] = {{255, 255, true}, {253, 255, false}, {255, 253, false}, {2, 2, true}};
    for (const Case &c : cases) {
        outer.SetAttribute(c.outer);
        inner.SetAttribute(c.inner);
        IntersectRayVisitor v = DownRay(1);
        outer.accept(v);
        EXPECT_EQ(!v.hits.empty(), c.found) << int(c.outer) << "/" << int(c.inner);
    }
    // The groups were given addresses of local objects, so the tree is taken apart before those go
    // out of scope.
    inner.RemoveChild(&box);
    outer.RemoveChild(&inner);
    IntersectRayVisitor v = DownRay(1);
    // An unknown item name is no error: the call returns 1 and nothing is recorded.
    EXPECT_EQ(CInformationTree::AcceptVisitor(v, "no-such-item"), 1);
    EXPECT_TRUE(v.hits.empty());
}

TEST(IntersectViewRayVisitor, VertexWithinToleranceBeatsTheEdge) {
    Box box(kBase, 4.0, 2.0, 3.0, 0.0, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"box");
    box.Rebuild();
    const Vector3D east = box.Axis(0), north = box.Axis(1);
    const Vector3D corner = kBase + east * 2.0 + north * 1.0 + kUp * 3.0;
    // The first aim is 0.05 m outside a top corner. The second is 0.05 m outside a long edge at
    // its middle, 2 m from either end, so only the edge is close enough. The third is 18 m beyond
    // the box's side, too far to snap to anything.
    struct Case {
        const char *name;
        Vector3D aim; // where the ray passes at the top's height
        bool snapped;
        Vector3D expected;
    } cases[] = {
        {"near the corner: the vertex", corner + east * 0.05, true, corner},
        {"near an edge's middle: the edge", kBase + north * 1.05 + kUp * 3.0, true,
         kBase + north * 1.0 + kUp * 3.0},
        {"far away", kBase + east * 20.0 + kUp * 3.0, false, {}},
    };
    for (const Case &c : cases) {
        const Vector3D eye = c.aim + kUp * 50.0;
        IntersectViewRayVisitor v(eye, -kUp, 3, 4, 60.0, 600, -kUp);
        box.accept(v);
        // This has to stop the test on a mismatch, because back() on an empty list is undefined.
        ASSERT_EQ(!v.hits.empty(), c.snapped) << c.name;
        if (c.snapped) {
            // Here the hit's vector is the snapped point in world space. The 0.02 tolerance is
            // smaller than the 0.05 m aiming error, so returning the unsnapped aim point would
            // fail.
            EXPECT_NEAR((v.hits.back().vector - c.expected).Length(), 0.0, 0.02) << c.name;
        }
    }
}

} // namespace
