/*
 * Pins down the rules a renderable applies to its own state, and how one object rides on another.
 * The first tests need no scene: they set alphas, colours and text on a CRenderable and read them
 * back. The AttachTest cases put boxes into the tree, because a carrier is named by its id. After
 * AttachTo or a pending id, UpdateObjects moves the riders, and after DeleteItem a call to
 * ProcessDeferred finishes the removal, so the order of those calls matters.
 */
#include <gtest/gtest.h>

#include "SceneTestWindow.h"
#include "core/CCoordSystem.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/CRenderable.h"

namespace {

constexpr long kFail = static_cast<long>(0x80004005);

TEST(CRenderableTest, AlphaSettersClampAndWriteTheColourByte) {
    struct Case {
        double value, alpha;
        uint32_t byte;
    };
    // The getter keeps the fraction while the colour byte drops it. For 0.5 the scaled alpha is
    // 127.5, so the getter gives 127.5 / 255 = 0.5 but the byte is 127, not 128. Inputs outside 0
    // to 1 are clamped first: -1.0 gives 0 and 2.0 gives 255.
    const Case cases[] = {
        {0.5, 127.5 / 255.0, 127}, {0.0, 0.0, 0}, {-1.0, 0.0, 0}, {1.0, 1.0, 255}, {2.0, 1.0, 255}};
    for (const Case &c : cases) {
        CRenderable r;
        r.SetFgAlpha(c.value);
        r.SetBgAlpha(c.value);
        EXPECT_DOUBLE_EQ(c.alpha, r.GetFgAlpha()) << c.value;
        EXPECT_EQ(c.byte, r.GetFgColorWithAlpha() >> 24) << c.value;
        EXPECT_DOUBLE_EQ(c.alpha, r.GetBgAlpha()) << c.value;
        EXPECT_EQ(c.byte, r.GetBgColorWithAlpha() >> 24) << c.value;
    }
}

TEST(CRenderableTest, ColourSettersKeepTheStoredAlpha) {
    CRenderable r;
    r.SetFgColor(0x12345678u);
    EXPECT_EQ(0x345678u, r.GetFgColor());
    // The top byte passed in, 0x12, is discarded. A new object has an opaque foreground, hence
    // 0xFF here, and a fully clear background, hence the 0x00 expected below although 0xFF was
    // passed.
    EXPECT_EQ(0xFF345678u, r.GetFgColorWithAlpha());
    r.SetBgColor(0xFFABCDEFu);
    EXPECT_EQ(0x00ABCDEFu, r.GetBgColorWithAlpha());

    // The constructor follows the same rule: 0x11 and 0x55 are dropped and the default alphas
    // stay.
    CRenderable coloured(0x11223344ul, 0x55667788ul, L"c");
    EXPECT_EQ(0xFF223344u, coloured.GetFgColorWithAlpha());
    EXPECT_EQ(0x00667788u, coloured.GetBgColorWithAlpha());
}

TEST(CRenderableTest, DelayDrawByAlphas) {
    struct Case {
        double fg, bg;
        bool delayed;
    };
    // A background strictly between clear and opaque delays the drawing, and an opaque one does
    // not, even with a foreground of 0.3. With a clear background the foreground decides: 1 is
    // drawn at once, while 0.5 and 0 are delayed.
    for (const Case &c : {Case{1, 0, false}, Case{1, 0.5, true}, Case{0.3, 1, false},
                          Case{0.5, 0, true}, Case{0, 0, true}}) {
        CRenderable r;
        r.SetFgAlpha(c.fg);
        r.SetBgAlpha(c.bg);
        EXPECT_EQ(c.delayed, r.IsDelayDraw()) << c.fg << " " << c.bg;
    }
}

TEST(CRenderableTest, ToolTipIsCutAt256Characters) {
    CRenderable r;
    EXPECT_EQ(0, r.SetToolTipText(std::wstring(256, L'a')));
    EXPECT_EQ(256u, r.GetToolTipText().size());
    // The failure result does not mean that nothing changed: the first 256 characters still
    // replace the old text.
    EXPECT_EQ(kFail, r.SetToolTipText(std::wstring(256, L'b') + L"c"));
    EXPECT_EQ(std::wstring(256, L'b'), r.GetToolTipText());
}

TEST(CRenderableTest, OverlayLevelsOfVisibilityDistances) {
    // The expected levels fit 23 minus the whole part of log2 of the distance: 15 gives 23 - 3 =
    // 20, 16 gives 23 - 4 = 19, and 1000000 gives 23 - 19 = 4. Distance 0 has no logarithm and
    // gets 20.
    EXPECT_EQ(20, CRenderable::OverlayLevelOfDistance(15));
    EXPECT_EQ(0, CRenderable::OverlayLevelOfDistance(10000000));
    EXPECT_EQ(4, CRenderable::OverlayLevelOfDistance(1000000));
    EXPECT_EQ(20, CRenderable::OverlayLevelOfDistance(0));
    EXPECT_EQ(19, CRenderable::OverlayLevelOfDistance(16));
}

class AttachTest : public SceneTest {
protected:
    // A box inserted into the root, at a place in source coordinates.
    CBox *NewBox(double lon, double lat, double alt) {
        kmt::Vector3D p(lon, lat, alt);
        // Converts in place, so p holds world coordinates when the box is built from it.
        CCoordSystem::SourceToWorld(p);
        auto *box = new CBox(p, 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"box");
        EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));
        return box;
    }
};

TEST_F(AttachTest, RefusesItselfGroupsUnknownIdsAndCycles) {
    CBox *box = NewBox(0, 0, 0);
    CBox *other = NewBox(1, 0, 0);
    EXPECT_EQ(kFail, box->AttachTo(box->GetID(), 0, 0, 0));
    EXPECT_EQ(kFail, box->AttachTo(NewGroup(), 0, 0, 0));
    EXPECT_EQ(kFail, box->AttachTo("no-such-object", 0, 0, 0));
    // An empty id is accepted as a request for no carrier: it reports success and attaches
    // nothing.
    EXPECT_EQ(0, box->AttachTo("", 0, 0, 0));
    EXPECT_FALSE(box->GetIsAttached());

    ASSERT_EQ(0, box->AttachTo(other->GetID(), 1, 2, 3));
    EXPECT_EQ(kFail, other->AttachTo(box->GetID(), 0, 0, 0)); // a cycle
    CBox *third = NewBox(2, 0, 0);
    // The chain is now third on box on other, so the check has to follow carriers upwards and not
    // just compare the two objects.
    ASSERT_EQ(0, third->AttachTo(box->GetID(), 0, 0, 0));
    EXPECT_EQ(kFail, other->AttachTo(third->GetID(), 0, 0, 0)); // a longer cycle
    EXPECT_FALSE(other->GetIsAttached());
}

TEST_F(AttachTest, RiderFollowsItsCarrierInTheCarriersFrame) {
    CBox *carrier = NewBox(0, 0, 0); // at (R, 0, 0), yaw 0: east +y, north +z, up +x
    CBox *rider = NewBox(5, 5, 0);
    ASSERT_EQ(0, rider->AttachTo(carrier->GetID(), 10, 0, 5));
    EXPECT_EQ((kmt::Vector3D(-10, 0, 5)), rider->GetAttachOffset());
    window.registry.UpdateObjects();
    const kmt::Vector3D p = rider->GetPosition();
    // 10 m west (the offset's x is stored negated along east) and 5 m up.
    EXPECT_NEAR(6378137.0 + 5.0, p.x, 1e-6);
    EXPECT_NEAR(-10.0, p.y, 1e-6);
    EXPECT_NEAR(0.0, p.z, 1e-6);
    // Centre and render position have to move together with the position.
    EXPECT_EQ(p, rider->GetCenter());
    EXPECT_EQ(p, rider->GetRenderPosition());
}

TEST_F(AttachTest, ReattachingLeavesThePreviousCarrierAndDeletionFreesRiders) {
    CBox *first = NewBox(0, 0, 0);
    CBox *second = NewBox(1, 0, 0);
    CBox *rider = NewBox(2, 0, 0);
    ASSERT_EQ(0, rider->AttachTo(first->GetID(), 0, 0, 0));
    ASSERT_EQ(0, rider->AttachTo(second->GetID(), 0, 0, 0));
    // No explicit detach is needed: the second AttachTo takes the rider out of the old carrier's
    // set.
    EXPECT_TRUE(first->GetAttachedChildren().empty());
    EXPECT_EQ(1u, second->GetAttachedChildren().count(rider));

    // Deleting the carrier lets the rider go once the carrier is destroyed.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), second->GetID()));
    // The carrier is destroyed in this call, so second must not be used after it.
    window.registry.ProcessDeferred();
    EXPECT_FALSE(rider->GetIsAttached());
    EXPECT_EQ(nullptr, rider->GetAttachParent());
    window.registry.UpdateObjects(); // no dangling carrier to follow

    // A deleted rider leaves its carrier's set.
    ASSERT_EQ(0, rider->AttachTo(first->GetID(), 0, 0, 0));
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), rider->GetID()));
    window.registry.ProcessDeferred();
    // The check goes through the carrier, since the rider no longer exists.
    EXPECT_TRUE(first->GetAttachedChildren().empty());
}

TEST_F(AttachTest, PendingCarrierIdIsResolvedAtTheNextUpdateKeepingTheSavedOffset) {
    CBox *carrier = NewBox(0, 0, 0);
    CBox *rider = NewBox(3, 0, 0);
    // The offset is set directly, before the carrier is known. Resolving the pending id must not
    // reset it, so the rider ends up 7 m above the carrier, at x = R + 7.
    rider->SetAttachOffset(kmt::Vector3D(0, 0, 7));
    rider->SetPendingParentId(carrier->GetID());
    window.registry.UpdateObjects();
    EXPECT_TRUE(rider->GetIsAttached());
    EXPECT_TRUE(rider->GetPendingParentId().empty());
    EXPECT_NEAR(6378137.0 + 7.0, rider->GetPosition().x, 1e-6);

    CBox *orphan = NewBox(4, 0, 0);
    orphan->SetPendingParentId("missing");
    window.registry.UpdateObjects();
    // An id that matches nothing is dropped after one update and does not stay pending.
    EXPECT_TRUE(orphan->GetPendingParentId().empty());
    EXPECT_FALSE(orphan->GetIsAttached());
}

} // namespace
