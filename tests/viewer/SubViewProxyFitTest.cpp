// The sub view frames a scene-layer entity through its proxy: drawn with the
// sub view's camera, the entity's sphere spans the sub view's opening.
#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <memory>

#include "../scenelayer/SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"

namespace {

using kmt::Vector3D;

// The sub view of a window-less scene: 45 degrees, square.
constexpr int kSubViewSide = 200;
// Pixels drawn around the sub view's opening, to see a sphere overflow it.
constexpr int kMargin = 20;
constexpr int kImageSide = kSubViewSide + 2 * kMargin;

class SubViewProxyFitTest : public test::SceneLayerStoreTest {
protected:
    std::unique_ptr<CSceneEntity> Entity(double radius) { return ReadEntity(5, radius); }

    // Draws a sphere of the radius at the centre with the sub view's camera
    // through a frustum kMargin pixels wider on every side than the sub
    // view's; the lit pixels along the middle row and the middle column.
    std::pair<int, int> SphereSpan(const Vector3D &centre, double radius) {
        const CameraPose &pose = m_scene.subViewCamera;
        const double zNear = 1.0;
        const double half = zNear * std::tan(22.5 * kmt::math::kDegToRad) * kImageSide /
                            kSubViewSide;
        glViewport(0, 0, kImageSide, kImageSide);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-half, half, -half, half, zNear, 1.0e5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Relative to the sphere's centre: world coordinates lose the
        // metres that matter here.
        const Vector3D eye = pose.eye - centre;
        const Vector3D at = eye + pose.forward;
        gluLookAt(eye.x, eye.y, eye.z, at.x, at.y, at.z, pose.up.x, pose.up.y, pose.up.z);
        glColor3f(1, 1, 1);
        GLUquadric *quadric = gluNewQuadric();
        gluSphere(quadric, radius, 256, 128);
        gluDeleteQuadric(quadric);
        glFinish();
        int row = 0, column = 0;
        for (int i = 0; i < kImageSide; ++i) {
            row += (m_target.PixelRGBA(i, kImageSide / 2) >> 24) > 128 ? 1 : 0;
            column += (m_target.PixelRGBA(kImageSide / 2, i) >> 24) > 128 ? 1 : 0;
        }
        return {row, column};
    }

    test::OffscreenTarget m_target{kImageSide, kImageSide};
    CScene m_scene{nullptr};
};

TEST_F(SubViewProxyFitTest, TheEntitySphereSpansTheSubViewWithinAPixel) {
    ASSERT_TRUE(m_target.IsValid());
    std::unique_ptr<CSceneEntity> entity = Entity(42.0);
    ASSERT_TRUE(m_layer->AddEntity(entity.get()));
    CEntityProxy proxy(m_layer.get(), entity->GetID());
    ASSERT_EQ(entity.get(), proxy.GetEntity());
    // The host moved the entity: the sub view frames it where it now is.
    proxy.SetPosition(Vector3D(test::kCityX + 300.0, test::kCityY - 200.0, 25.0));
    const Vector3D centre = proxy.GetPositionEP();
    ASSERT_GT(centre.Length(), CCoordSystem::kEarthRadius - 1000.0);
    // From high above the city, off to the side.
    m_scene.subViewCamera.eye = centre * 1.001 + Vector3D(0.0, 3000.0, 0.0);
    ASSERT_TRUE(m_scene.AddToSubView(&proxy));
    m_scene.UpdateSubViewCamera();

    EXPECT_NEAR(0.0, (m_scene.subViewCentre - centre).Length(), 1e-6);
    EXPECT_NEAR(42.0, m_scene.subViewRadius, 1e-9);
    const auto [row, column] = SphereSpan(centre, 42.0);
    EXPECT_NEAR(kSubViewSide, row, 1);
    EXPECT_NEAR(kSubViewSide, column, 1);
    m_scene.ClearSubView();
    m_layer->RemoveEntity(entity->GetID());
}

// Two proxies share one sphere through both; the first with the second
// frames them together.
TEST_F(SubViewProxyFitTest, TwoProxiesAreFramedTogether) {
    std::unique_ptr<CSceneEntity> a = Entity(10.0);
    std::unique_ptr<CSceneEntity> b = Entity(30.0);
    ASSERT_TRUE(m_layer->AddEntity(a.get()));
    ASSERT_TRUE(m_layer->AddEntity(b.get()));
    CEntityProxy first(m_layer.get(), a->GetID());
    CEntityProxy second(m_layer.get(), b->GetID());
    first.SetPosition(Vector3D(test::kCityX, test::kCityY, 0.0));
    second.SetPosition(Vector3D(test::kCityX + 400.0, test::kCityY, 0.0));
    const Vector3D ca = first.GetPositionEP(), cb = second.GetPositionEP();
    m_scene.subViewCamera.eye = ca * 1.001;
    ASSERT_TRUE(m_scene.AddToSubView(&first));
    ASSERT_TRUE(m_scene.AddToSubView(&second));
    m_scene.UpdateSubViewCamera();
    EXPECT_NEAR(((ca - cb).Length() + 10.0 + 30.0) / 2.0, m_scene.subViewRadius, 1e-6);
    EXPECT_NEAR(0.0, (m_scene.subViewCentre - (ca + cb) * 0.5).Length(), 1e-6);
    const auto [row, column] = SphereSpan(m_scene.subViewCentre, m_scene.subViewRadius);
    EXPECT_NEAR(kSubViewSide, row, 1);
    EXPECT_NEAR(kSubViewSide, column, 1);
    m_scene.ClearSubView();
    m_layer->RemoveEntity(a->GetID());
    m_layer->RemoveEntity(b->GetID());
}

} // namespace
