// Models drawn on llvmpipe and read back, and filed into the render queues by
// the cull pass.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>

#include "ModelTestImporters.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "primitives/TopDownView.h"
#include "render/CTextureManager.h"
#include "scene/CullVisitor.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

constexpr int kSize = 64;
constexpr double R = 6378137.0;
constexpr uint32_t kBackground = 0x000000FFu;

// A 100 m cube standing on its base, textured from one green picture, in
// model coordinates (x west, y south, z up).
void WriteTexturedCube(const std::filesystem::path &folder) {
    std::string obj = "mtllib cube.mtl\n"
                      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl green\n";
    for (int i = 0; i < 8; ++i)
        obj += "v " + std::to_string((i & 1) ? 50 : -50) + " " +
               std::to_string((i & 2) ? 50 : -50) + " " + std::to_string((i & 4) ? 100 : 0) +
               "\n";
    for (const auto &face : test::kCubeFaces)
        obj += "f " + std::to_string(face[0] + 1) + "/1 " + std::to_string(face[1] + 1) + "/2 " +
               std::to_string(face[2] + 1) + "/3 " + std::to_string(face[3] + 1) + "/4\n";
    test::WriteFileBytes(folder / "cube.obj", obj);
    test::WriteFileBytes(folder / "cube.mtl", "newmtl green\nKd 1 1 1\nmap_Kd tex/green.png\n");
    std::filesystem::create_directory(folder / "tex");
    std::vector<uint8_t> green(8 * 8 * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3)
        green[i] = 255;
    test::WriteFileBytes(folder / "tex" / "green.png", test::EncodePNG(8, 8, 3, green));
}

class ModelDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        CTextureManager::Instance().Clear();
        CTextureManager::Instance().InitStagingPool();
        ASSERT_EQ(FileImporterManager::Instance().loadPlugin(
                      std::filesystem::absolute(OBJ_PLUGIN).wstring()),
                  0);
        WriteTexturedCube(m_folder.Path());
    }

    test::OffscreenTarget m_target{kSize, kSize};
    test::ImporterScope m_scope{};
    test::TempFolder m_folder;
};

TEST_F(ModelDrawingTest, ATexturedObjCubeCoversItsProjection) {
    CModel model;
    model.SetPosition(kmt::Vector3D(R, 0.0, 0.0));
    model.Update(); // the draw position follows
    ASSERT_EQ(model.SetModelFileName((m_folder.Path() / "cube.obj").wstring()), 0);
    model.ComputeRSMatrix();
    CModelMesh *mesh = model.GetModelMesh();
    ASSERT_EQ(mesh->submeshes.size(), 1u);
    EXPECT_EQ(mesh->submeshes[0]->vertexCount, 36);
    const auto &subModels = model.GetSubModels();
    ASSERT_EQ(subModels.size(), 1u);
    // The first draw stages the picture, the manager uploads it, the next
    // draw is textured.
    test::LoadTopDownView(1000, 400, true);
    subModels[0]->Draw();
    CTextureManager::Instance().Update();
    test::LoadTopDownView(1000, 400, true);
    subModels[0]->Draw();
    glFinish();
    EXPECT_EQ(mesh->submeshes[0]->texture.GetState(), 5);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // 100 m of 400 m across 64 pixels: the 16 x 16 pixels in the middle.
    EXPECT_NEAR(m_target.CountPixelsOtherThan(kBackground), 256, 16);
    const uint32_t centre = m_target.PixelRGBA(kSize / 2, kSize / 2);
    EXPECT_LT(centre >> 24, 40u) << std::hex << centre;
    EXPECT_GT((centre >> 16) & 0xFF, 200u) << std::hex << centre;
    EXPECT_LT((centre >> 8) & 0xFF, 40u) << std::hex << centre;
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2 - 10, kSize / 2), kBackground);
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2 + 9, kSize / 2), kBackground);
}

TEST_F(ModelDrawingTest, TheCullPassFilesSubModelsByTheirMaterial) {
    SceneTestWindow window;
    WideView view(kmt::Vector3D(R + 1000.0, 0.0, 0.0));
    CullVisitor cull(&window);
    CullingViewScope scope(&view);
    CModel model;
    model.SetPosition(kmt::Vector3D(R, 0.0, 0.0));
    ASSERT_EQ(model.SetModelFileName((m_folder.Path() / "cube.obj").wstring()), 0);
    CModelSubmesh &part = *model.GetModelMesh()->submeshes[0];
    struct Case {
        const char *what;
        float opacity;
        uint32_t colour;
        double modelAlpha;
        bool translucent;
    };
    const Case cases[] = {
        {"opaque", 1.0f, 0xFFFFFFFFu, 1.0, false},
        {"material opacity 0.5", 0.5f, 0xFFFFFFFFu, 1.0, true},
        {"colour alpha 254", 1.0f, 0xFEFFFFFFu, 1.0, true},
        {"model fill alpha 0.5", 1.0f, 0xFFFFFFFFu, 0.5, true},
    };
    for (const Case &c : cases) {
        part.opacity = c.opacity;
        part.colour = c.colour;
        model.SetBgAlpha(c.modelAlpha);
        cull.Reset();
        EXPECT_EQ(model.accept(cull), CullVisitor::kAccepted) << c.what;
        const auto &queue = c.translucent ? cull.GetTransparentQueue() : cull.GetOpaqueQueue();
        const auto &other = c.translucent ? cull.GetOpaqueQueue() : cull.GetTransparentQueue();
        ASSERT_EQ(queue.size(), 1u) << c.what;
        EXPECT_TRUE(other.empty()) << c.what;
        EXPECT_EQ(queue[0], model.GetSubModels()[0]) << c.what;
        EXPECT_EQ(queue[0]->GetSortDistance(), model.GetSortDistance()) << c.what;
    }
    // Out of range: nothing queued.
    model.SetMaxVisibilityDistance(10.0);
    cull.Reset();
    EXPECT_EQ(model.accept(cull), CullVisitor::kCulled);
    EXPECT_TRUE(cull.GetTransparentQueue().empty());
    EXPECT_TRUE(cull.GetOpaqueQueue().empty());
}

// A moving object whose new file fails to load shows nothing from the end
// of that frame on: its earlier model leaves the picture and the queues.
TEST_F(ModelDrawingTest, AMovingObjectsEarlierModelIsGoneAfterTheFrameOfAFailedFile) {
    SceneTestWindow window;
    // The window is the current one for the test (the failed load queues
    // its model with the current window), the rule before it afterwards.
    struct RuleScope {
        ICurrentWindowRule *previous = SceneWindows::GetRule();
        ~RuleScope() { SceneWindows::SetRule(previous); }
    } ruleScope;
    SceneWindows::SetRule(&window);
    WideView view(kmt::Vector3D(R + 1000.0, 0.0, 0.0));
    CullingViewScope scope(&view);
    CDynamicObject mover;
    mover.SetPosition(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0); // on the ground at (0, 0)
    ASSERT_EQ(mover.SetFileName((m_folder.Path() / "cube.obj").wstring()), 0);
    // One frame: the cull pass queues the mover's parts, they are drawn (the
    // second time textured) and the frame ends.
    const auto frame = [&] {
        CullVisitor cull(&window);
        mover.accept(cull);
        const std::vector<IDrawable *> queued = cull.GetOpaqueQueue();
        for (int pass = 0; pass < 2; ++pass) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            test::LoadTopDownView(1000, 400, true);
            for (IDrawable *drawable : queued)
                drawable->Draw();
            CTextureManager::Instance().Update();
        }
        glFinish();
        window.registry.ProcessDeferred(); // the frame's end
        return queued.size();
    };
    EXPECT_EQ(frame(), 1u);
    EXPECT_NEAR(m_target.CountPixelsOtherThan(kBackground), 256, 16);
    EXPECT_EQ(mover.SetFileName((m_folder.Path() / "missing.obj").wstring()), CModel::kMissingFile);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(m_target.CountPixelsOtherThan(kBackground), 0);
}

} // namespace
