// The model editor driven by mouse messages in a headless view: handles are
// picked through the real view's matrices and dragged on their planes.

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/CCoordSystem.h"
#include "models/CDrawHelperAxis.h"
#include "models/CModel.h"
#include "models/CModelEditor.h"
#include "platform/window/WindowTypes.h"
#include "scene/ObjectRegistry.h"
#include "support/OffscreenTarget.h"
#include "viewer/RenderView.h"

namespace {

using kmt::Vector3D;

constexpr double R = CCoordSystem::kEarthRadius;
constexpr int kSize = 200;
constexpr uint32_t kMove = 512, kDown = 513, kUp = 514;

// A point on the ground east (+y) and north (+z) of (R, 0, 0), metres.
Vector3D Ground(double east, double north) {
    return {R, east, north};
}

// A 200 x 200 view looking straight down at (R, 0, 0) from 60 m (a quarter
// of a metre a pixel there), and a meshless model on the ground below whose
// handles are 10 m units: the arrows reach 12 m along east, north and up,
// the move squares are 5 m a side, the turn discs (1 m) sit 5.7 m out on the
// diagonals of their planes.
class ModelEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        CameraPose pose;
        pose.eye = Ground(0, 0) + Vector3D(60.0, 0, 0);
        pose.forward = Vector3D(-1, 0, 0);
        pose.up = Vector3D(0, 0, 1);
        pose.right = Vector3D(0, 1, 0);
        m_view.SetPose(pose);
        m_view.SetRenderOrigin(pose.eye);
        m_view.SetViewport(0, 0, kSize, kSize);
        m_view.fovY = 45.0;
        m_view.zNear = 1.0;
        m_view.zFar = 1.0e5;
        m_view.SetupModelview();
        m_model = std::make_unique<CModel>();
        m_model->SetPosition(Ground(0, 0));
        m_model->SetWidth(4.0);
        m_model->SetDepth(6.0);
        m_model->SetHeight(8.0);
        m_registry.Register(m_model->GetID(), m_model.get());
        m_editor = std::make_unique<CModelEditor>(std::vector<CRenderable *>{m_model.get()},
                                                  &m_registry);
    }
    void TearDown() override {
        m_editor.reset();
        if (m_model)
            m_registry.Remove(m_model->GetID());
        SetCurrentView(nullptr);
    }

    // The message's lParam for the pixel a world point projects to (y down).
    intptr_t At(const Vector3D &world) const {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(m_view.Project(world, x, y));
        return platform::MakeLParam(x, kSize - y);
    }
    int Send(uint32_t message, const Vector3D &world) {
        return m_editor->HandleMessage(&m_view, message, 0, At(world));
    }
    // Yaw, pitch, roll of the model in degrees.
    Vector3D Angles() const { return m_model->GetOritation() * (180.0 / M_PI); }

    test::OffscreenTarget m_target{kSize, kSize};
    RenderView m_view;
    ObjectRegistry m_registry;
    std::unique_ptr<CModel> m_model;
    std::unique_ptr<CModelEditor> m_editor;
};

TEST_F(ModelEditorTest, WithoutObjectEveryMessageAnswersTwo) {
    CModelEditor empty({}, &m_registry);
    for (uint32_t message : {kMove, kDown, kUp, 0x100u})
        EXPECT_EQ(empty.HandleMessage(&m_view, message, 0, 0), CModelEditor::kNoObject);
    EXPECT_EQ(empty.GetScaleHandle(0), nullptr);
}

TEST_F(ModelEditorTest, HandlesAreBuiltRoundTheObject) {
    EXPECT_EQ(m_editor->GetObject(), m_model.get());
    // A meshless model has no extent: the handles keep their start unit.
    EXPECT_DOUBLE_EQ(m_editor->GetHandleUnit(), CDrawHelperAxis::kDefaultUnit);
    for (int axis = 0; axis < 3; ++axis) {
        CDrawHelperAxis *scale = m_editor->GetScaleHandle(axis);
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->GetKind(), CDrawHelperAxis::kScale);
        EXPECT_NEAR(scale->GetBgAlpha(), 0.1, 0.01);
        EXPECT_EQ(m_editor->GetRotateHandle(axis)->GetKind(), CDrawHelperAxis::kRotate);
        EXPECT_EQ(m_editor->GetMoveHandle(axis)->GetKind(), CDrawHelperAxis::kMove);
        EXPECT_EQ(m_editor->GetMoveHandle(axis)->GetFgAlpha(), 0.0);
        EXPECT_TRUE(m_editor->GetMoveHandle(axis)->GetPosition() == Ground(0, 0));
    }
    EXPECT_EQ(m_editor->GetScaleHandle(0)->GetBgColor(), 0xFF0000u);
    EXPECT_EQ(m_editor->GetScaleHandle(2)->GetBgColor(), 0x0000FFu);
}

TEST_F(ModelEditorTest, ReleasingWhileIdleAnswersThreeAndChangesNothing) {
    EXPECT_EQ(Send(kUp, Ground(2.5, 2.5)), CModelEditor::kHandled);
    EXPECT_FALSE(m_editor->IsDragging());
    EXPECT_TRUE(m_model->GetPosition() == Ground(0, 0));
    // A press beside every handle picks nothing and starts no drag.
    EXPECT_EQ(Send(kDown, Ground(-15, -15)), CModelEditor::kHandled);
    EXPECT_FALSE(m_editor->IsDragging());
    EXPECT_EQ(m_editor->GetPickedHandle(), nullptr);
}

TEST_F(ModelEditorTest, HoverLightsTheHandleUnderTheMouseAndLeavingDimsIt) {
    CDrawHelperAxis *square = m_editor->GetMoveHandle(2);
    EXPECT_EQ(Send(kMove, Ground(2.5, 2.5)), CModelEditor::kHandled);
    EXPECT_EQ(m_editor->GetPickedHandle(), square);
    EXPECT_NEAR(square->GetBgAlpha(), 0.8, 0.01);
    // The arrow of the picked axis lights with it.
    EXPECT_NEAR(m_editor->GetScaleHandle(2)->GetBgAlpha(), 0.8, 0.01);
    Send(kMove, Ground(-15, -15));
    EXPECT_EQ(m_editor->GetPickedHandle(), nullptr);
    EXPECT_NEAR(square->GetBgAlpha(), 0.1, 0.01);
    EXPECT_NEAR(m_editor->GetScaleHandle(2)->GetBgAlpha(), 0.1, 0.01);
}

TEST_F(ModelEditorTest, PickingAMoveHandleShowsOnlyItAmongTurnAndMoveHandles) {
    ASSERT_EQ(Send(kDown, Ground(2.5, 2.5)), CModelEditor::kHandled);
    ASSERT_TRUE(m_editor->IsDragging());
    EXPECT_EQ(m_editor->GetPickedHandle(), m_editor->GetMoveHandle(2));
    EXPECT_EQ(m_editor->GetPickedAxis(), 2);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(m_editor->GetRotateHandle(axis)->GetVisibleMask(), 0) << axis;
        EXPECT_EQ(m_editor->GetMoveHandle(axis)->GetVisibleMask(), axis == 2 ? 255 : 0) << axis;
        EXPECT_EQ(m_editor->GetScaleHandle(axis)->GetVisibleMask(), 255) << axis;
    }
    EXPECT_EQ(Send(kUp, Ground(2.5, 2.5)), CModelEditor::kDragEnded);
    EXPECT_FALSE(m_editor->IsDragging());
}

TEST_F(ModelEditorTest, AMoveDragCarriesTheObjectOnTheHandlePlane) {
    ASSERT_EQ(Send(kDown, Ground(2.5, 2.5)), CModelEditor::kHandled);
    Send(kMove, Ground(12.5, -1.5));
    const Vector3D moved = m_model->GetPosition() - Ground(0, 0);
    // A pixel is about a quarter metre.
    EXPECT_NEAR(moved.y, 10.0, 0.5);
    EXPECT_NEAR(moved.z, -4.0, 0.5);
    EXPECT_NEAR(moved.x, 0.0, 0.05);
    // The handles follow the object.
    EXPECT_NEAR((m_editor->GetMoveHandle(0)->GetPosition() - m_model->GetPosition()).Length(), 0.0,
                1e-6);
    EXPECT_EQ(Send(kUp, Ground(12.5, -1.5)), CModelEditor::kDragEnded);
}

TEST_F(ModelEditorTest, ScaleDragsScaleByTheAnchorDistanceAndMirrorThroughIt) {
    struct Case {
        const char *name;
        double toEast;
        double width;
    } cases[] = {
        {"twice the distance", 21.0, 8.0},
        {"the same distance", 10.5, 4.0},
        {"through the anchor", -10.5, -4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_model->SetWidth(4.0);
        // The east arrow's cone, between 10 and 12 m.
        ASSERT_EQ(Send(kDown, Ground(10.5, 0.0)), CModelEditor::kHandled);
        ASSERT_EQ(m_editor->GetPickedHandle(), m_editor->GetScaleHandle(0));
        Send(kMove, Ground(c.toEast, 0.0));
        EXPECT_NEAR(m_model->GetWidth(), c.width, 0.25);
        EXPECT_DOUBLE_EQ(m_model->GetDepth(), 6.0);
        EXPECT_DOUBLE_EQ(m_model->GetHeight(), 8.0);
        Send(kUp, Ground(c.toEast, 0.0));
        Send(kMove, Ground(-15, -15));
    }
}

TEST_F(ModelEditorTest, TurnStepsFollowTheMouseAndAJumpIsIgnored) {
    // The disc of the up axis, 5.7 m out on the east-north diagonal.
    const double c = 0.707 * 1.0 + 5.0;
    ASSERT_EQ(Send(kDown, Ground(c, c)), CModelEditor::kHandled);
    ASSERT_EQ(m_editor->GetPickedHandle(), m_editor->GetRotateHandle(2));
    // 20° further counter-clockwise seen from above.
    const double r = c * std::sqrt(2.0);
    const double a = (45.0 + 20.0) * M_PI / 180.0;
    Send(kMove, Ground(r * std::cos(a), r * std::sin(a)));
    const double yaw = Angles().x;
    EXPECT_NEAR(std::remainder(yaw, 360.0), -20.0, 1.5);
    // The handles turn with the object: the arrow of x now points 20° north
    // of east.
    const kmt::Matrix4D &frame = m_editor->GetScaleHandle(0)->GetAxisMatrix();
    EXPECT_NEAR(std::atan2(frame.m[1], frame.m[0]) * 180.0 / M_PI, 20.0, 1.5);
    // A jump of 60° between two moves is no turn.
    const double b = (45.0 + 80.0) * M_PI / 180.0;
    Send(kMove, Ground(r * std::cos(b), r * std::sin(b)));
    EXPECT_DOUBLE_EQ(Angles().x, yaw);
    EXPECT_EQ(Send(kUp, Ground(0, 0)), CModelEditor::kDragEnded);
}

TEST_F(ModelEditorTest, AnObjectDeletedMidDragEndsTheEditing) {
    ASSERT_EQ(Send(kDown, Ground(2.5, 2.5)), CModelEditor::kHandled);
    ASSERT_TRUE(m_editor->IsDragging());
    m_registry.Remove(m_model->GetID());
    m_model.reset();
    EXPECT_EQ(Send(kMove, Ground(8, 8)), CModelEditor::kNoObject);
    EXPECT_EQ(m_editor->GetObject(), nullptr);
    EXPECT_EQ(m_editor->GetMoveHandle(2), nullptr);
    EXPECT_FALSE(m_editor->IsDragging());
    m_editor->Draw();
    EXPECT_EQ(m_editor->Exit(), 0);
}

TEST_F(ModelEditorTest, HandlesAreDrawnOverTheSceneInTheirColours) {
    // A grey ground quad nearer the eye than the handles: they draw over it.
    m_view.Apply();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glColor3ub(128, 128, 128);
    glBegin(GL_QUADS);
    for (const Vector3D &corner : {Vector3D(5, -20, -20), Vector3D(5, 20, -20),
                                   Vector3D(5, 20, 20), Vector3D(5, -20, 20)})
        glVertex3d(corner.x - 60.0, corner.y, corner.z);
    glEnd();
    // Lit handles: the east arrow red, the north arrow green.
    Send(kMove, Ground(10.5, 0.0));
    m_editor->Draw();
    glFinish();
    auto pixelAt = [&](const Vector3D &world) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(m_view.Project(world, x, y));
        return m_target.PixelRGBA(x, y);
    };
    const uint32_t east = pixelAt(Ground(10.3, 0.0));
    EXPECT_GT(east >> 24, 180u) << std::hex << east;
    EXPECT_LT((east >> 16) & 0xFF, 90u) << std::hex << east;
    // The dim north arrow (alpha 0.1) tints the grey towards green.
    const uint32_t north = pixelAt(Ground(0.0, 10.3));
    EXPECT_GT((north >> 16) & 0xFF, (north >> 24) + 10) << std::hex << north;
    // Away from the handles the grey stays.
    EXPECT_EQ(pixelAt(Ground(-15, -15)) >> 8, 0x808080u);
    glDisable(GL_DEPTH_TEST);
}

} // namespace
