#include <cmath>

#include <gtest/gtest.h>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "scene/CRenderable.h"
#include "viewer/CScene.h"

namespace {

using kmt::Vector3D;

constexpr double R = CCoordSystem::kEarthRadius;

// A drawable with a bounding sphere of our choice.
class Ball : public CRenderable {
public:
    Ball(const Vector3D &centre, float radius) {
        m_bsCenter = centre;
        m_bsRadius = radius;
    }
};

// A scene without a window: the sub view has the default 45 degree opening,
// a square viewport and a near distance of 0.2 m.
class SubViewCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.subViewCamera.eye = {3.0 * R, 0.0, 0.0};
        m_scene.subViewCamera.forward = {-1.0, 0.0, 0.0};
        m_scene.subViewCamera.up = {0.0, 0.0, 1.0};
        m_scene.subViewCamera.right = {0.0, -1.0, 0.0};
    }
    void Fit() { m_scene.UpdateSubViewCamera(); }
    double EyeDistance() const {
        return (m_scene.subViewCamera.eye - m_scene.subViewCentre).Length();
    }

    CScene m_scene{nullptr};
};

const double kHalfFov = 22.5 * kmt::math::kDegToRad;

TEST_F(SubViewCameraTest, OneObjectIsFramedFromOutsideItsSphere) {
    Ball ball({R + 50.0, 0.0, 0.0}, 100.0f);
    ASSERT_TRUE(m_scene.AddToSubView(&ball));
    EXPECT_FALSE(m_scene.AddToSubView(&ball));
    EXPECT_FALSE(m_scene.subViewFollowsCamera);
    Fit();
    EXPECT_FALSE(m_scene.subViewFitRequest);
    EXPECT_NEAR(R + 50.0, m_scene.subViewCentre.x, 1e-6);
    EXPECT_NEAR(100.0, m_scene.subViewRadius, 1e-6);
    // The sphere fills the opening: seen under exactly the half angle.
    const double distance = EyeDistance();
    EXPECT_NEAR(100.0 / std::sin(kHalfFov), distance, 1e-6);
    EXPECT_GT(distance - 100.0, 0.2);
    const CameraPose &pose = m_scene.subViewCamera;
    Vector3D towardsTarget = m_scene.subViewCentre - pose.eye;
    towardsTarget.Normalize();
    EXPECT_NEAR(1.0, pose.forward.Dot(towardsTarget), 1e-12);
    // Straight down on the target the previous up keeps the frame whole.
    EXPECT_NEAR(0.0, pose.up.Dot(pose.forward), 1e-12);
    EXPECT_NEAR(1.0, pose.right.Length(), 1e-12);
    EXPECT_NEAR(0.0, (pose.right - (pose.forward ^ pose.up)).Length(), 1e-12);
}

TEST_F(SubViewCameraTest, TwoObjectsShareOneSphere) {
    Ball a({R, 0.0, 0.0}, 10.0f);
    Ball b({R, 300.0, 0.0}, 20.0f);
    m_scene.AddToSubView(&a);
    m_scene.AddToSubView(&b);
    Fit();
    EXPECT_NEAR(150.0, m_scene.subViewCentre.y, 1e-6);
    EXPECT_NEAR((300.0 + 10.0 + 20.0) / 2.0, m_scene.subViewRadius, 1e-6);
    EXPECT_NEAR(m_scene.subViewRadius / std::sin(kHalfFov), EyeDistance(), 1e-6);
}

TEST_F(SubViewCameraTest, AnEmptyListFramesNothing) {
    m_scene.subViewFitRequest = true;
    const Vector3D eye = m_scene.subViewCamera.eye;
    Fit();
    EXPECT_EQ(0.0, m_scene.subViewRadius);
    EXPECT_EQ(0.0, m_scene.subViewCentre.Length());
    EXPECT_EQ(eye.x, m_scene.subViewCamera.eye.x);
}

TEST_F(SubViewCameraTest, ZoomStepsStayBetweenATenthAndTenRadii) {
    Ball ball({R, 0.0, 0.0}, 100.0f);
    m_scene.AddToSubView(&ball);
    Fit();
    struct ZoomCase {
        const char *name;
        float step;
        bool moves;
    };
    // One step moves the eye by distance x 0.001 x step along forward.
    const ZoomCase cases[] = {
        {"a small step towards the target", 100.0f, true},
        {"into the target's tenth", 990.0f, false},
        {"out beyond ten radii", -40000.0f, false},
        {"a small step back", -100.0f, true},
    };
    for (const ZoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        const double before = EyeDistance();
        m_scene.subViewRequest = CameraTrackTarget(2, 0, 0, 0, 0, c.step);
        m_scene.subViewRequestPending = true;
        m_scene.UpdateSubViewCamera();
        const double expected = c.moves ? before * (1.0 - 0.001 * c.step) : before;
        EXPECT_NEAR(expected, EyeDistance(), 1e-6);
        EXPECT_EQ(3, m_scene.subViewRequest.kind);
        EXPECT_EQ(0.0f, m_scene.subViewRequest.value);
    }
}

TEST_F(SubViewCameraTest, OrbitKeepsTheDistanceAndNeverTurnsOver) {
    Ball ball({R, 0.0, 0.0}, 100.0f);
    m_scene.AddToSubView(&ball);
    // Start from the side of the target, not straight above it.
    m_scene.subViewCamera.eye = {R + 200.0, 200.0, 0.0};
    Fit();
    const double distance = EyeDistance();
    const Vector3D vertical(1.0, 0.0, 0.0);
    const Vector3D eyeBefore = m_scene.subViewCamera.eye;
    // A turn to the side: the eye moves about the vertical of the target.
    m_scene.subViewRequest = CameraTrackTarget(0, 0, 0, 5, 0, 0.0f);
    m_scene.subViewRequestPending = true;
    m_scene.UpdateSubViewCamera();
    EXPECT_NEAR(distance, EyeDistance(), 1e-6);
    EXPECT_GT((m_scene.subViewCamera.eye - eyeBefore).Length(), 1.0);
    EXPECT_EQ(3, m_scene.subViewRequest.kind);
    // Equal points change nothing and leave the request as it was.
    const Vector3D eyeAfter = m_scene.subViewCamera.eye;
    m_scene.subViewRequest = CameraTrackTarget(0, 3, 3, 3, 3, 0.0f);
    m_scene.subViewRequestPending = true;
    m_scene.UpdateSubViewCamera();
    EXPECT_EQ(0.0, (m_scene.subViewCamera.eye - eyeAfter).Length());
    EXPECT_EQ(0, m_scene.subViewRequest.kind);
    // Pitching far over the top is refused: up would point away from the
    // target's vertical.
    for (int i = 0; i < 20; ++i) {
        m_scene.subViewRequest = CameraTrackTarget(0, 0, 0, 0, 2, 0.0f);
        m_scene.subViewRequestPending = true;
        m_scene.UpdateSubViewCamera();
        EXPECT_GT(m_scene.subViewCamera.up.Dot(vertical), 0.0);
        EXPECT_NEAR(distance, EyeDistance(), 1e-6);
    }
}

TEST_F(SubViewCameraTest, ARemovedObjectLeavesTheList) {
    Ball a({R, 0.0, 0.0}, 10.0f);
    Ball b({R, 1.0, 0.0}, 10.0f);
    m_scene.AddToSubView(&a);
    m_scene.AddToSubView(&b);
    m_scene.RemoveFromSubView(&a);
    ASSERT_EQ(1u, m_scene.SubViewObjects().size());
    EXPECT_EQ(&b, m_scene.SubViewObjects().front());
    m_scene.ClearSubView();
    EXPECT_TRUE(m_scene.SubViewObjects().empty());
}

} // namespace
