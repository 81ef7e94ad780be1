// The sub view frames a scene-layer entity through its proxy: drawn with the
// sub view's camera, the entity's sphere spans the sub view's opening; the
// inset draws the entity itself.
#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <memory>

#include "../scenelayer/SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "platform/gl/HeadlessGLContext.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneModel.h"
#include "support/ModelBlobs.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ViewLayout.h"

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

// The scene's passes over the layer's entities, drawn into the target.
class SceneEntityPassTest : public SubViewProxyFitTest {
protected:
    static constexpr uint32_t kLoaded = 500000;

    void SetUp() override {
        SubViewProxyFitTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_target.IsValid());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        g_renderSettings = RenderSettings{};
        ASSERT_TRUE(m_scene.InitGLCapabilities());
        m_layout.SetSceneWindow(&window);
        m_layout.SetClientSize(kImageSide, kImageSide);
    }
    void TearDown() override {
        m_layout.ResetCullVisitors();
        m_scene.ReleaseEnvironment();
        SetCurrentView(nullptr);
        SubViewProxyFitTest::TearDown();
    }
    // The layer's model `number`: one magenta roof 60 m across at the
    // record's centre height.
    void AddRoofModel(uint32_t number) {
        const uint64_t id = (uint64_t(m_sceneId) << 32) | number;
        test::ModelBlob blob;
        test::PrimitiveRecord roof;
        roof.color[1] = 0;
        roof.positions = test::Square(30.0f, 10.0f);
        blob.primitives = {roof};
        const std::vector<uint8_t> bytes = blob.Bytes();
        CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
        stream.Skip(2);
        std::unique_ptr<CSceneModel> model(CSceneModel::Create(blob.type, m_layer.get(), id));
        ASSERT_TRUE(model->Read(stream, 1));
        ASSERT_TRUE(m_layer->AddModel(id, model.release()));
    }

    ViewLayout m_layout;
};

// A water surface of the layer whose record scales it by 2: the water pass
// hands the program the eye in the entity's own scaled frame. 100 m straight
// above the entity's origin is 50 units up its frame's z axis (the
// transposed rotation alone would make it 200).
class WaterEyeProbe : public CSceneEntity {
public:
    using CSceneEntity::CSceneEntity;
    void Draw() override {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (program == 0)
            return;
        glGetUniformfv(GLuint(program), glGetUniformLocation(GLuint(program), "Eye"), eye);
        ++draws;
    }
    float eye[3] = {0.0f, 0.0f, 0.0f};
    int draws = 0;
};

TEST_F(SceneEntityPassTest, TheWaterPassGivesTheEyeInTheEntitysScaledFrame) {
    ASSERT_TRUE(m_scene.waterSupported) << "llvmpipe runs GLSL";
    ASSERT_NO_FATAL_FAILURE(AddRoofModel(6));
    test::EntityRecord record;
    record.model = (uint64_t(m_sceneId) << 32) | 6;
    record.type = CSceneEntity::kWater;
    for (int i : {0, 4, 8})
        record.rs[i] = 2.0;
    test::Bytes bytes;
    record.AppendTo(bytes);
    CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
    WaterEyeProbe water(m_layer.get());
    ASSERT_EQ(CSceneEntity::kRecordBytes, water.Read(stream, 1));
    ASSERT_TRUE(m_layer->AddEntity(&water));
    g_frameTime() = kLoaded;
    water.LoadResource();
    ASSERT_NE(nullptr, water.getModel());

    Vector3D origin(test::kCityX, test::kCityY, 0.0);
    ProjectedToWorld(origin, m_sceneId);
    Vector3D up = origin;
    up.Normalize();
    CameraPose pose;
    pose.eye = origin + up * 100.0;
    pose.forward = up * -1.0;
    pose.up = Vector3D(0.0, 0.0, 1.0) ^ up;
    pose.up.Normalize();
    pose.right = pose.forward ^ pose.up;
    pose.altitude = pose.heightAboveGround = 100.0;
    m_layout.SetCameras(pose);
    RenderView &view = m_layout.GetView(0);
    view.GetCullVisitor().AddWater(&water);
    view.Apply();
    m_scene.DrawWaterSurfaces(view);
    ASSERT_EQ(1, water.draws);
    EXPECT_NEAR(0.0, water.eye[0], 0.01);
    EXPECT_NEAR(0.0, water.eye[1], 0.01);
    EXPECT_NEAR(50.0, water.eye[2], 0.01);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    m_layer->RemoveEntity(water.GetID());
}

} // namespace
