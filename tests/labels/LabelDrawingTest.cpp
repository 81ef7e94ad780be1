/*
 * Checks two sides of label drawing: which labels a walk of the information tree collects, and
 * what a label paints in its focus pass. Both tests install a local scene window as the current
 * rule and put the previous rule back at the end. The first walks the tree before and after a
 * matching label is inserted. The second lays a label out over several text pass frames, draws it
 * once more in the focus pass and measures the yellow lines in the pixels read back.
 */
#include <gtest/gtest.h>

#include "LabelViewFixture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>

#include "TextPassFixture.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "labels/GlobalTextCullVisitor.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTestWindow.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

using test::WorldAt;

// Only overlay labels with mask bit 0x80 make the window's text pass run.
TEST(GlobalTextCullVisitorTest, CollectsOnlyOverlayLabelsOfBit0x80) {
    SceneTestWindow window;
    ICurrentWindowRule *previous = SceneWindows::GetRule();
    SceneWindows::SetRule(&window);
    std::string group;
    ASSERT_TRUE(CInformationTree::CreateGroup(window.Handle(), L"", "__ROOT__", group));
    auto *shown = new OverlayLabel;
    // 0xF0 contains bit 0x80, while 0x70 below sets the three bits under it but not 0x80 itself.
    shown->setVisibleMask(0xF0);
    auto *hidden = new OverlayLabel;
    hidden->setVisibleMask(0x70);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(group, hidden));
    GlobalTextCullVisitor none;
    CInformationTree::AcceptVisitor(none, CInformationTree::GetRootID());
    EXPECT_TRUE(none.GetLabels().empty());
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(group, shown));
    // A fresh visitor, so its list can hold nothing from the first walk.
    GlobalTextCullVisitor one;
    CInformationTree::AcceptVisitor(one, CInformationTree::GetRootID());
    EXPECT_EQ(std::vector<OverlayLabel *>{shown}, one.GetLabels());
    // The tree is released and the deferred work run while the window still exists and is still
    // the current rule.
    CInformationTree::Release();
    window.registry.ProcessDeferred();
    SceneWindows::SetRule(previous);
}

// A focused label nearer than its natural-size distance draws two yellow
// frames in the focus pass: its box as drawn (kept at its screen size) and,
// larger, its box at natural world size.
TEST(LabelDrawingTest, FocusedLabelDrawsItsTwoFrames) {
    test::TextPassFixture fixture;
    SceneTestWindow window;
    ICurrentWindowRule *previous = SceneWindows::GetRule();
    SceneWindows::SetRule(&window);
    {
        TextViewRecord &view = fixture.view;
        view.eye = WorldAt(100.0, 0.0, 0.0);
        view.forward = {0, 0, 1};
        view.up = {1, 0, 0};
        view.right = {0, 1, 0};
        view.textOrigin = view.eye;
        view.renderOffset = {0, 0, 0};
        PublishEyePosition(view.eye);

        _LabelStruct record;
        record.text = L"AB";
        record.fontName = L"Arial";
        record.scaleFactor = 10.0; // natural size at about 1100 m
        record.keepScreenSize = 1;
        record.leaderMode = 0;
        record.anchorVertical = 2;
        // 500 m of arc over the earth's radius gives radians, then degrees: about 0.0045 of
        // latitude. At the eye's own height of 100 m this puts the label straight ahead.
        Label label(record, 0.0, 500.0 / 6378137.0 / kDegToRad, 100.0, 0.0, HeightAbsolute, L"");
        auto lookAt = [&] {
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // World coordinates: the render origin is the world's origin.
            gluLookAt(view.eye.x, view.eye.y, view.eye.z, view.eye.x + view.forward.x,
                      view.eye.y + view.forward.y, view.eye.z + view.forward.z, view.up.x,
                      view.up.y, view.up.z);
        };
        for (int frame = 0; frame < 5; ++frame)
            fixture.Frame({}, [&] {
                lookAt();
                ActiveTextPassScope active(&fixture.pass);
                fixture.pass.BeginFrame(view);
                label.Draw();
            });
        // At 500 m of about 1100 m the scale is near 0.45, which keeps the two frames clearly
        // apart in size.
        ASSERT_LT(label.GetRenderer().GetScale(), 0.6f);
        kmt::Matrix4D m;
        ASSERT_TRUE(label.getLabelMatrix(m));

        // Wipes what the text pass drew. Blue also fails the yellow test, which wants a low blue
        // value.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        lookAt();
        label.SetPass(5);
        label.Draw();
        const std::vector<uint8_t> rgba = fixture.target.ReadRGBA();
        const int side = test::TextPassFixture::kSide;
        auto yellow = [&](int x, int y) {
            const uint8_t *p = &rgba[(size_t(y) * side + x) * 4];
            return p[0] > 200 && p[1] > 200 && p[2] < 60;
        };
        // Yellow columns along the middle row: the outer frame's two sides
        // and, between them, the inner frame's.
        std::vector<int> columns;
        for (int x = 0; x < side; ++x)
            if (yellow(x, side / 2))
                columns.push_back(x);
        ASSERT_GE(columns.size(), 4u);
        // Columns were gathered left to right, so last minus first is the outer width. With
        // columns 10, 30, 70 and 90, outer is 80 and inner 40, below the limit of 53.
        const int outer = columns.back() - columns.front();
        int inner = 0;
        for (size_t i = 1; i + 1 < columns.size(); ++i)
            for (size_t j = i + 1; j + 1 < columns.size(); ++j)
                if (columns[j] - columns[i] > 3)
                    inner = std::max(inner, columns[j] - columns[i]);
        EXPECT_GT(inner, 10);
        EXPECT_LT(inner, outer * 2 / 3);
    }
    // Restored after the block, so the label is destroyed while the window is still the current
    // rule.
    SceneWindows::SetRule(previous);
}

} // namespace
