// Importing model files: result codes, one shared mesh per file name, the
// bounds of a fresh load and the sizes and scale of the RS matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "ModelTestImporters.h"
#include "models/CModel.h"
#include "models/CModelMesh.h"
#include "models/ModelMeshCache.h"
#include "support/TempFolder.h"

namespace {

using test::CubeImporter;
using test::XCubeImporter;

class CModelTest : public ::testing::Test {
protected:
    std::wstring File(const std::string &name) {
        test::WriteFileBytes(m_folder / name, "model");
        return (m_folder / name).wstring();
    }

    test::TempFolder m_folder;
    CubeImporter m_cubes{L"cube"};
    XCubeImporter m_xCubes;
    test::ImporterScope m_scope{&m_cubes, &m_xCubes};
};

// A registry with an answer of its own for every name.
class FixedRegistry : public PluginManager {
public:
    FixedRegistry(bool nullBlock, int count) : m_nullBlock(nullBlock), m_count(count) {}
    void **GetPluginByName(const char *, int &count) override {
        count = m_count;
        if (m_nullBlock)
            return nullptr;
        return static_cast<void **>(std::calloc(1, sizeof(void *)));
    }

private:
    bool m_nullBlock;
    int m_count;
};

TEST_F(CModelTest, ResultCodesOfSetModelFileName) {
    struct Case {
        const char *what;
        std::wstring path;
        long result;
    };
    const Case cases[] = {
        {"empty name", L"", 0},
        {"missing file", (m_folder / "missing.cube").wstring(), CModel::kMissingFile},
        {"path ending in a dot", File("a."), CModel::kMissingFile},
        {"extension without plug-in", File("a.zzz"), CModel::kNoImporter},
        {"path without dot", File("nodot"), CModel::kNoImporter},
        {"loaded", File("b.cube"), 0},
    };
    for (const Case &c : cases) {
        CModel model;
        EXPECT_EQ(model.SetModelFileName(c.path), c.result) << c.what;
        EXPECT_EQ(model.GetModelMesh() != nullptr, c.result == 0 && !c.path.empty()) << c.what;
        kmt::Matrix4D matrix;
        float *vertices = nullptr;
        EXPECT_EQ(model.GetVBPointer(matrix, vertices) > 0, c.result == 0 && !c.path.empty())
            << c.what;
    }
}

TEST_F(CModelTest, ARegistryWithoutAnswerMeansNoImporter) {
    const std::wstring path = File("c.cube");
    for (auto [nullBlock, count] : {std::pair{true, 1}, std::pair{false, 0}}) {
        FixedRegistry registry(nullBlock, count);
        PluginManager *previous = PluginManager::Install(&registry);
        CModel model;
        EXPECT_EQ(model.SetModelFileName(path), CModel::kNoImporter);
        EXPECT_EQ(model.GetModelMesh(), nullptr);
        PluginManager::Install(previous);
    }
}

TEST_F(CModelTest, ModelsOfOneFileShareOneMesh) {
    const std::wstring path = File("shared.cube");
    CModel first, second;
    ASSERT_EQ(first.SetModelFileName(path), 0);
    const float radius = first.GetModelMesh()->radius;
    ASSERT_EQ(second.SetModelFileName(path), 0);
    EXPECT_EQ(first.GetModelMesh(), second.GetModelMesh());
    EXPECT_EQ(m_cubes.imports.load(), 1);
    EXPECT_EQ(second.GetModelMesh()->radius, radius);
    EXPECT_EQ(ModelMeshCache::Instance().Users(path), 2u);
    // Still used: a reset of the caches keeps it.
    CModel::ClearStaticCaches();
    EXPECT_EQ(ModelMeshCache::Instance().Users(path), 2u);
    first.Release();
    second.Release();
    EXPECT_EQ(ModelMeshCache::Instance().Users(path), 0u);
}

TEST_F(CModelTest, AFileGoneSinceItsImportIsMissingThoughItsMeshIsCached) {
    for (const char *name : {"gone.cube", "gone.X"}) {
        const std::wstring path = File(name);
        CModel first;
        ASSERT_EQ(first.SetModelFileName(path), 0) << name;
        std::filesystem::remove(m_folder / name);
        CModel second;
        EXPECT_EQ(second.SetModelFileName(path), CModel::kMissingFile) << name;
        EXPECT_EQ(second.GetModelMesh(), nullptr) << name;
        // The model that loaded it keeps its mesh, still cached for it.
        EXPECT_NE(first.GetModelMesh(), nullptr) << name;
        EXPECT_EQ(ModelMeshCache::Instance().Users(path), 1u) << name;
    }
    EXPECT_EQ(m_cubes.imports.load(), 1);
    EXPECT_EQ(m_xCubes.imports.load(), 1);
}

TEST_F(CModelTest, LowerCaseXTakesTheAnimatedPath) {
    const std::wstring path = File("tree.x");
    CModel model;
    ASSERT_EQ(model.SetModelFileName(path), 0);
    EXPECT_EQ(m_xCubes.imports.load(), 1);
    EXPECT_EQ(m_cubes.imports.load(), 0);
    // A tree without animations is baked: 12 triangles of 3 vertices.
    EXPECT_EQ(model.GetModelMesh()->positions.GetCount(), 12 * 9);
    // The type follows the tree's animations, not the extension: this one
    // has none (an animated tree answers type 1, see AnimatedModelTest).
    EXPECT_EQ(model.GetModelType(), ModelTypeStatic);
    // A second model of the file shares the tree and gets the same type.
    CModel shared;
    ASSERT_EQ(shared.SetModelFileName(path), 0);
    EXPECT_EQ(m_xCubes.imports.load(), 1);
    EXPECT_EQ(shared.GetModelType(), ModelTypeStatic);
}

TEST_F(CModelTest, BoundsOfAFreshLoad) {
    struct Case {
        const char *file;
        float meshRadius;
    };
    // r1 = 0.5 (the cube), r2 = 5.5 (the cube with the origin): a static
    // mesh grows by 2 r2, an X mesh becomes 2 r2.
    for (const Case &c : {Case{"bounds.cube", 11.5f}, Case{"bounds.X", 11.0f}}) {
        CModel model;
        ASSERT_EQ(model.SetModelFileName(File(c.file)), 0) << c.file;
        EXPECT_FLOAT_EQ(model.GetModelMesh()->radius, c.meshRadius) << c.file;
        EXPECT_FLOAT_EQ(model.GetBSRadius(), 2.0f * c.meshRadius) << c.file;
        EXPECT_DOUBLE_EQ(model.GetWidth(), 1.0);
        EXPECT_DOUBLE_EQ(model.GetDepth(), 1.0);
        EXPECT_DOUBLE_EQ(model.GetHeight(), 1.0);
        // The model's box holds its origin.
        EXPECT_EQ(model.GetBoundingBox().minX, 0.0f);
        EXPECT_EQ(model.GetBoundingBox().maxX, 11.0f);
    }
}

TEST_F(CModelTest, TargetSizesStretchOnlyTheirAxis) {
    CModel model;
    model.SetPosition(kmt::Vector3D(6378137.0, 0.0, 0.0));
    model.ComputeRSMatrix();
    const kmt::Matrix4D plain = model.GetRSMatrix();
    // No mesh: natural sizes 0, the width changes nothing.
    model.SetWidth(5.0);
    model.ComputeRSMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(model.GetRSMatrix().m[i], plain.m[i]) << i;

    ASSERT_EQ(model.SetModelFileName(File("sizes.cube")), 0);
    model.SetWidth(2.0 * model.GetWidth());
    model.ComputeRSMatrix();
    const kmt::Matrix4D &m = model.GetRSMatrix();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.m[i], 2.0 * plain.m[i], 1e-12) << i;
        EXPECT_NEAR(m.m[4 + i], plain.m[4 + i], 1e-12) << i;
        EXPECT_NEAR(m.m[8 + i], plain.m[8 + i], 1e-12) << i;
    }
}

TEST_F(CModelTest, NegativeScaleMirrorsAndKeepsAPositiveRadius) {
    CModel model;
    model.SetPosition(kmt::Vector3D(6378137.0, 0.0, 0.0));
    ASSERT_EQ(model.SetModelFileName(File("mirror.cube")), 0);
    const float radius = model.GetModelMesh()->radius;
    model.SetScaleFactor(-2.0);
    model.ComputeRSMatrix();
    const double *m = model.GetRSMatrix().m;
    // The determinant of the 3x3 part: negative for a mirror.
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                       m[8] * (m[1] * m[6] - m[2] * m[5]);
    EXPECT_NEAR(det, -8.0, 1e-9);
    EXPECT_FLOAT_EQ(model.GetBSRadius(), 2.0f * 2.0f * radius);
}

TEST_F(CModelTest, TheRSMatrixPointsWestSouthUp) {
    CModel model;
    // On the equator at longitude 0: up is +x, west -y, south -z.
    model.SetPosition(kmt::Vector3D(6378137.0, 0.0, 0.0));
    model.ComputeRSMatrix();
    const double *m = model.GetRSMatrix().m;
    const double expected[12] = {0, -1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
    kmt::Matrix4D vb;
    float *vertices = nullptr;
    ASSERT_EQ(model.SetModelFileName(File("vb.cube")), 0);
    EXPECT_EQ(model.GetVBPointer(vb, vertices), 36);
    EXPECT_EQ(vb.m[12], 6378137.0);
    EXPECT_EQ(vb.m[15], 1.0);
    ASSERT_NE(vertices, nullptr);
}

} // namespace
