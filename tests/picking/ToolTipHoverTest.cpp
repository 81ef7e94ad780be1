/*
 * Drives the tooltip hover visitor against a scripted host and checks when a tooltip shows and
 * whose text it carries. The host supplies the eye ray, the terrain hit, the hole answer and the
 * draped ids, while the boxes reach the visitor through the global information tree. Solid hits
 * are weighed against the terrain depth, and draped ids are looked up once a ground-clamped box in
 * the tree has been met. Boxes must be rebuilt before they go into the tree.
 */
#include "picking/IntersectToolTipHoverVisitor.h"

#include <gtest/gtest.h>

#include <map>

#include "core/CCoordSystem.h"
#include "primitives/CBox.h"
#include "primitives/ClampedCircle.h"
#include "primitives/ShapeProbe.h"
#include "scene/CGroup.h"
#include "scene/CInformationTree.h"

namespace {

using kmt::Vector3D;
using Box = test::Probe<CBox>;

const Vector3D kBase = test::OnGround(10.0, 20.0);
// The base lies at the sphere's radius from the centre, so this division gives a unit vector and
// its multiples are metres of height.
const Vector3D kUp = kBase / test::R;

// A window looking straight down at the base from 100 m.
struct Host : IToolTipHost {
    uint8_t mask = 1;
    bool sky = false;
    double groundDepth = 100.0; // from the eye along the ray
    bool hole = false;
    std::vector<std::string> draped;
    std::map<std::string, CRenderable *> objects;

    uint8_t EyeRayAt(int32_t, int32_t, kmt::Ray &ray, double &length) override {
        ray = kmt::Ray(kBase + kUp * 100.0, -kUp);
        length = 10000.0;
        return mask;
    }
    bool IntersectRayFromEye(const Vector3D &direction, Vector3D &hit) override {
        // The terrain hit starts from the same eye as the ray above. A depth of 100 lands on the
        // base itself; a depth of 50 lands 50 m above it, between the eye and the box.
        hit = kBase + kUp * 100.0 + direction * groundDepth;
        return !sky;
    }
    bool InsideCollectedHole(int32_t, int32_t, double, double) override { return hole; }
    std::vector<std::string> DrapedIdsAt(int32_t, int32_t) override { return draped; }
    CRenderable *FindRenderable(const std::string &id) override {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : it->second;
    }
};

// Puts the objects into the tree's root for one walk.
struct InRoot {
    std::vector<CInfoTreeItem *> items;
    explicit InRoot(std::vector<CInfoTreeItem *> list) : items(std::move(list)) {
        for (CInfoTreeItem *item : items)
            CInformationTree::GetRoot().AddChild(item);
    }
    // The tree root is global and the boxes are locals of a test, so they must leave it before
    // they die. Declaring this guard after the boxes ensures that order, even when an assertion
    // returns early.
    ~InRoot() {
        for (CInfoTreeItem *item : items)
            CInformationTree::GetRoot().RemoveChild(item);
    }
};

TEST(IntersectToolTipHoverVisitor, HitsBehindTheTerrainAndOverNoView) {
    Box box(kBase, 4.0, 2.0, 3.0, 0.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"box");
    box.Rebuild();
    box.SetToolTipText(L"tower");
    InRoot root({&box});
    struct Case {
        const char *name;
        uint8_t mask;
        bool sky;
        double groundDepth;
        bool hole;
        bool shown;
    } cases[] = {
        {"seen", 1, false, 100.0, false, true},
        {"over no view", 0, false, 100.0, false, false},
        {"against the sky", 1, true, 100.0, false, false},
        {"behind a hill", 1, false, 50.0, false, false},
        {"behind a hill, seen through a hole", 1, false, 50.0, true, true},
    };
    for (const Case &c : cases) {
        Host host;
        host.mask = c.mask;
        host.sky = c.sky;
        host.groundDepth = c.groundDepth;
        host.hole = c.hole;
        IntersectToolTipHoverVisitor hover;
        EXPECT_EQ(hover.UpdateToolTip(host, 5, 5), c.shown) << c.name;
        if (c.shown) {
            EXPECT_EQ(hover.ToolTip(), L"tower") << c.name;
        }
    }
}

TEST(IntersectToolTipHoverVisitor, FirstDrapedObjectWithATooltipWins) {
    Box clamped(kBase, 4.0, 2.0, 3.0, 0.0, 0xFF, 1.0, 0xFF00, HeightClampToGround, L"flat");
    clamped.Rebuild();
    Box quiet(kBase, 4.0, 2.0, 3.0, 0.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"quiet");
    Box first(kBase, 4.0, 2.0, 3.0, 0.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"first");
    Box second(kBase, 4.0, 2.0, 3.0, 0.0, 0xFF, 1.0, 0xFF00, HeightAbsolute, L"second");
    first.SetToolTipText(L"first");
    second.SetToolTipText(L"second");
    Host host;
    // The list is tried in order: "missing" has no object, "quiet" has no tooltip text, so "first"
    // supplies the text and "second" is not used.
    host.draped = {"missing", "quiet", "first", "second"};
    host.objects = {{"quiet", &quiet}, {"first", &first}, {"second", &second}};
    {
        // No solid hit and nothing on the ground met: the ground is not asked.
        IntersectToolTipHoverVisitor hover;
        EXPECT_FALSE(hover.UpdateToolTip(host, 5, 5));
    }
    InRoot root({&clamped});
    IntersectToolTipHoverVisitor hover;
    ASSERT_TRUE(hover.UpdateToolTip(host, 5, 5));
    EXPECT_EQ(hover.ToolTip(), L"first");
    // The clamped box in the root is what was counted here, and its presence is what lets the
    // draped ids be asked.
    EXPECT_EQ(hover.groundCount, 1);
}

} // namespace
