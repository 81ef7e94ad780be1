// Animated X files read by the Assimp test importer: animated trees share
// their mesh and node tree and re-pose it; trees without animations are
// baked.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "ModelTestImporters.h"
#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "models/CXObjectImptor.h"
#include "models/XModelAnimator.h"

namespace {

const std::wstring kAnimated = L"/usr/share/assimp/models/X/anim_test.x";
const std::wstring kStill = L"/usr/share/assimp/models/X/test_cube_text.x";

class AnimatedModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kAnimated) || !std::filesystem::exists(kStill))
            GTEST_SKIP() << "assimp-testmodels is not installed";
        ASSERT_EQ(FileImporterManager::Instance().loadPlugin(
                      std::filesystem::absolute(ASSIMP_X_PLUGIN).wstring()),
                  0);
    }
    test::ImporterScope m_scope{};
};

std::vector<float> Positions(const CModelMesh &mesh) {
    return {mesh.positions.GetPointer(), mesh.positions.GetPointer() + mesh.positions.GetCount()};
}

TEST_F(AnimatedModelTest, AnAnimatedFileIsPosedAtTheAnimationTime) {
    CModel first, second;
    ASSERT_EQ(first.SetModelFileName(kAnimated), 0);
    ASSERT_EQ(second.SetModelFileName(kAnimated), 0);
    EXPECT_EQ(first.GetModelType(), ModelTypeAnimated);
    ASSERT_TRUE(first.IsAnimated());
    // One mesh and one node tree for both.
    EXPECT_EQ(first.GetModelMesh(), second.GetModelMesh());
    EXPECT_EQ(first.GetAnimatedSource(), second.GetAnimatedSource());
    CModelMesh &mesh = *first.GetModelMesh();
    CXObjectImptor &source = *first.GetAnimatedSource();
    ASSERT_FALSE(mesh.submeshes.empty());
    for (const CModelSubmesh *part : mesh.submeshes)
        EXPECT_NE(part->indices, nullptr);
    const int floats = mesh.positions.GetCount();
    ASSERT_GT(floats, 0);

    const double length = source.AnimationSeconds();
    ASSERT_GT(length, 0.0);
    source.player->SetTime(0.0);
    source.UpdateModelMesh(&mesh);
    const std::vector<float> start = Positions(mesh);
    source.player->SetTime(length * 0.5);
    source.UpdateModelMesh(&mesh);
    const std::vector<float> middle = Positions(mesh);
    EXPECT_EQ(int(middle.size()), floats);
    EXPECT_NE(start, middle);
    // Back to the start: the same pose again.
    source.player->SetTime(0.0);
    source.UpdateModelMesh(&mesh);
    EXPECT_EQ(Positions(mesh), start);

    // The model's own step poses by the process clock and keeps its bounds
    // around the mesh.
    first.Update();
    EXPECT_EQ(mesh.positions.GetCount(), floats);
    EXPECT_GE(first.GetBSRadius(), 2.0f * mesh.radius * 0.999f);
}

TEST_F(AnimatedModelTest, AFileWithoutAnimationsIsBaked) {
    CModel model;
    ASSERT_EQ(model.SetModelFileName(kStill), 0);
    EXPECT_FALSE(model.IsAnimated());
    const CModelMesh &mesh = *model.GetModelMesh();
    ASSERT_FALSE(mesh.submeshes.empty());
    int vertices = 0;
    for (const CModelSubmesh *part : mesh.submeshes) {
        EXPECT_EQ(part->indices, nullptr);
        EXPECT_EQ(part->vertexCount % 3, 0);
        vertices += part->vertexCount;
    }
    EXPECT_EQ(mesh.positions.GetCount(), 3 * vertices);
    // A cube: twelve triangles.
    EXPECT_EQ(vertices, 36);
}

} // namespace
