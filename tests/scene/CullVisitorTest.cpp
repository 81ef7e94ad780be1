/*
 * Checks how the cull visitor decides which objects are drawn and into which queue they go. Here
 * accept returns 0 for an object that is kept and 1 for one that is culled. The eye comes from a
 * global view that CullingViewScope sets for a block, so a test that expects something to be kept
 * by CullVisitor opens a scope first. Queues collect over several accept calls until Reset, and
 * SortRenderQueues orders them afterwards. The last test covers the separate visitor that gathers
 * overlay labels.
 */
#include <gtest/gtest.h>

#include "SceneTestWindow.h"
#include "WideView.h"
#include "core/CCoordSystem.h"
#include "labels/GlobalTextCullVisitor.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "primitives/CBox.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CRectangle.h"
#include "scene/CInformationTree.h"
#include "scene/CullVisitor.h"

namespace {

// A point on the x axis at the equatorial radius, so +x is up and y and z run along the ground.
const kmt::Vector3D kPlace(6378137.0, 0.0, 0.0);

// A shape whose bounding centre the test places (the shape family computes it).
template <class Shape> class Centred : public Shape {
public:
    using Shape::Shape;
    // Holds only until the shape rebuilds itself, which computes the centre anew.
    void SetCenter(const kmt::Vector3D &centre) { this->m_bsCenter = centre; }
};

class CullVisitorTest : public SceneTest {
protected:
    // A box at kPlace inserted into the root.
    CBox *NewBox(uint8_t mask = 255, double fillAlpha = 0.0) {
        // The default fill alpha of 0 leaves the box in the opaque queue, while 0.5 sends it to
        // the transparent one.
        auto *box =
            new CBox(kPlace, 1, 1, 1, 0, 0xFF0000ul, fillAlpha, 0xFF00ul, HeightAbsolute, L"box");
        box->SetVisibleMask(mask);
        EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));
        return box;
    }

    WideView view{kPlace + kmt::Vector3D(100, 0, 0)};
    CullVisitor cull{&window};
};

TEST_F(CullVisitorTest, ViewMaskRules) {
    CullingViewScope scope(&view);
    cull.SetViewMask(2); // view 1
    struct Case {
        uint8_t mask;
        long allBits; // renderables
        long anyBit;  // water
    };
    // With view mask 2, an object mask of 3 passes because 3 & 2 = 2, while 1 and 0 have no bit in
    // common with it. For a mask of one bit, "all bits" and "any bit" give the same answer, so
    // both columns agree.
    for (const Case &c :
         {Case{1, 1, 1}, Case{3, 0, 0}, Case{255, 0, 0}, Case{2, 0, 0}, Case{0, 1, 1}}) {
        CBox box(kPlace, 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"");
        box.SetVisibleMask(c.mask);
        EXPECT_EQ(c.allBits, box.accept(cull)) << int(c.mask);
        Centred<CPolygonWater> water({}, HeightAbsolute, L"");
        water.SetCenter(kPlace);
        water.SetVisibleMask(c.mask);
        EXPECT_EQ(c.anyBit, water.accept(cull)) << int(c.mask);
    }
    // The inset view: every bit for renderables, any bit for water.
    cull.SetViewMask(255);
    CBox box(kPlace, 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"");
    // Here the two rules part: 3 & 255 = 3 is not the whole mask, so the box is culled, but it is
    // not zero, so the water stays.
    box.SetVisibleMask(3);
    EXPECT_EQ(1, box.accept(cull));
    Centred<CPolygonWater> water({}, HeightAbsolute, L"");
    water.SetCenter(kPlace);
    water.SetVisibleMask(3);
    EXPECT_EQ(0, water.accept(cull));
}

TEST_F(CullVisitorTest, MaximumDistanceIsInclusive) {
    CBox *box = NewBox();
    box->SetMaxVisibilityDistance(1000.0);
    struct Case {
        double eyeOffset;
        long expected;
    };
    for (const Case &c : {Case{1000.0, 0}, Case{1000.1, 1}, Case{999.0, 0}}) {
        WideView at(kPlace + kmt::Vector3D(0, c.eyeOffset, 0));
        CullingViewScope scope(&at);
        EXPECT_EQ(c.expected, box->accept(cull)) << c.eyeOffset;
        // The sort distance is written for the culled case of 1000.1 as well, not just for the
        // kept ones.
        EXPECT_FLOAT_EQ(static_cast<float>(c.eyeOffset), box->GetSortDistance());
    }
    box->SetMinVisibilityDistance(500.0);
    // The eye is 499 away, one short of the minimum of 500, and well inside the maximum that is
    // still set.
    WideView near(kPlace + kmt::Vector3D(0, 499, 0));
    CullingViewScope scope(&near);
    EXPECT_EQ(1, box->accept(cull));
}

TEST_F(CullVisitorTest, DrapedObjectIsTestedAtItsPosition) {
    Centred<CRectangle> rect(kPlace, 1, 1, 0, 0, 0, HeightClampToGround, L"");
    rect.SetCenter(kPlace + kmt::Vector3D(0, 0, 5000)); // far from the eye
    // The limit lies between the two candidates: the position is 100 from the eye, the centre
    // about 5000. The draped rectangle passes only if it is measured at its position, and the
    // absolute one is culled only if it is measured at its centre.
    rect.SetMaxVisibilityDistance(150.0);
    WideView at(kPlace + kmt::Vector3D(100, 0, 0));
    CullingViewScope scope(&at);
    EXPECT_EQ(0, rect.accept(cull));
    rect.SetHeightStyle(HeightAbsolute);
    // The draped visit rebuilt the rectangle round its position; placed far
    // again, it is tested there before its next rebuild.
    rect.SetCenter(kPlace + kmt::Vector3D(0, 0, 5000));
    EXPECT_EQ(1, rect.accept(cull));
}

TEST_F(CullVisitorTest, QueuesAreFilledByAlphaAndSorted) {
    CBox *opaque = NewBox();
    CBox *translucent = NewBox(255, 0.5);
    CullingViewScope scope(&view);
    // The comparison turns a traversal result of 0 into 1, so this expects AcceptVisitor to return
    // 0.
    EXPECT_EQ(1, CInformationTree::AcceptVisitor(cull, "__ROOT__") == 0 ? 1 : 0);
    EXPECT_EQ((std::vector<IDrawable *>{opaque}), cull.GetOpaqueQueue());
    EXPECT_EQ((std::vector<IDrawable *>{translucent}), cull.GetTransparentQueue());

    // Sorting: opaque by effect index, transparent far to near.
    cull.Reset();
    std::vector<CBox *> boxes;
    // Index 0 appears twice, and the order of equal entries is left open: the loop below asks only
    // that the index does not fall.
    for (uint8_t effect : {2, 0, 3, 1, 0}) {
        CBox *box = NewBox();
        box->SetEffectIndex(effect);
        boxes.push_back(box);
    }
    std::vector<CBox *> glass;
    // The eye is 100 above kPlace, so the distances are about 112, 316, 100.5 and 156. Far to near
    // that is entries 1, 3, 0, 2.
    for (double offset : {50.0, 300.0, 10.0, 120.0}) {
        auto *box = new CBox(kPlace + kmt::Vector3D(0, offset, 0), 1, 1, 1, 0, 0, 0.5, 0,
                             HeightAbsolute, L"glass");
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));
        glass.push_back(box);
    }
    for (CBox *box : glass)
        box->accept(cull);
    for (CBox *box : boxes)
        box->accept(cull);
    cull.SortRenderQueues();
    uint8_t previousEffect = 0;
    for (IDrawable *entry : cull.GetOpaqueQueue()) {
        EXPECT_GE(entry->GetEffectIndex(), previousEffect);
        previousEffect = entry->GetEffectIndex();
    }
    const std::vector<IDrawable *> farToNear = {glass[1], glass[3], glass[0], glass[2]};
    EXPECT_EQ(farToNear, cull.GetTransparentQueue());
}

TEST_F(CullVisitorTest, WithoutACulledViewEveryRenderableIsCulled) {
    CBox *box = NewBox();
    Label label;
    Centred<CPolygonWater> water({}, HeightAbsolute, L"");
    water.SetCenter(kPlace);
    // No CullingViewScope is open in this test, which is the condition under test.
    ASSERT_EQ(nullptr, g_cullingView());
    EXPECT_EQ(1, box->accept(cull));
    EXPECT_EQ(1, label.accept(cull));
    EXPECT_EQ(1, water.accept(cull));
    EXPECT_TRUE(cull.GetOpaqueQueue().empty());
    EXPECT_TRUE(cull.GetTransparentQueue().empty());
    EXPECT_TRUE(cull.GetWaterQueue().empty());
}

TEST_F(CullVisitorTest, DrapedShapeWithOverlayFlagIsRegisteredAgain) {
    CRectangle rect(kPlace, 1, 1, 0, 0, 0, HeightClampToGround, L"");
    rect.SetFlags(rect.GetFlags() | LocationFlags::kOverlayDirty);
    CullingViewScope scope(&view);
    // One visit takes the shape out of its overlay, adds it again and clears the flag, so the work
    // is not repeated on the next visit.
    rect.accept(cull);
    EXPECT_EQ(1u, window.overlayRemoves.size());
    EXPECT_EQ(1u, window.overlayAdds.size());
    EXPECT_EQ(0u, rect.GetFlags() & LocationFlags::kOverlayDirty);
}

TEST_F(CullVisitorTest, DrapedShapeJoinsTheOverlayOfTheWindowItIsCulledFor) {
    // The current viewer is another window: the visitor culls for its own.
    SceneTestWindow other;
    // Must be undone at the end of the test, because other is a local object and the rule would
    // outlive it.
    SceneWindows::SetRule(&other);
    CRectangle rect(kPlace, 1, 1, 0, 0, 0, HeightClampToGround, L"");
    rect.SetFlags(rect.GetFlags() | LocationFlags::kOverlayDirty);
    CullingViewScope scope(&view);
    rect.accept(cull);
    EXPECT_EQ(1u, window.overlayAdds.size());
    EXPECT_TRUE(other.overlayAdds.empty());
    EXPECT_TRUE(other.overlayRemoves.empty());

    // Without a window the shape cannot keep an overlay and is not drawn.
    CullVisitor unbound;
    // The earlier visit cleared the flag, so it is set again to make the shape ask for an overlay.
    rect.SetFlags(rect.GetFlags() | LocationFlags::kOverlayDirty);
    EXPECT_EQ(CullVisitor::kCulled, rect.accept(unbound));
    EXPECT_EQ(1u, window.overlayAdds.size());
    EXPECT_TRUE(other.overlayAdds.empty());
    SceneWindows::SetRule(&window);
}

TEST_F(CullVisitorTest, TextPassCollectsOverlayLabelsWithBit0x80) {
    auto *shown = new OverlayLabel;
    // 0xF0 contains bit 0x80 and 0x70 does not, though they share the three bits below it.
    shown->setVisibleMask(0xF0);
    auto *hidden = new OverlayLabel;
    hidden->setVisibleMask(0x70);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", shown));
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", hidden));
    GlobalTextCullVisitor text;
    CInformationTree::AcceptVisitor(text, "__ROOT__");
    EXPECT_EQ((std::vector<OverlayLabel *>{shown}), text.GetLabels());
}

} // namespace
