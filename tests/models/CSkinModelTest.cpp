// Skinned Cal3D characters: the mixer's update step, cycles and actions, the
// shared hardware data, bone picking, and both drawing paths on llvmpipe
// against the same animated pose.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cal3d/cal3d.h>


#include "CharacterChunks.h"
#include "models/CSkinModel.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

constexpr int kSize = 64;
constexpr uint32_t kBackground = 0x000000FFu;

class CSkinModelTest : public ::testing::Test {
protected:
    std::unique_ptr<CSkinModel> LoadedModel(const std::wstring &name = L"c.col") {
        auto model = std::make_unique<CSkinModel>();
        model->SetName(name);
        EXPECT_TRUE(model->LoadFromBuffers(m_chunks.Buffers()));
        EXPECT_TRUE(model->CreateInstance());
        return model;
    }

    test::TempFolder m_folder;
    test::CharacterChunks m_chunks{m_folder};
};

TEST_F(CSkinModelTest, LoadsFromBuffersAndFilesAndRefusesAListOfAnotherLength) {
    CSkinModel fromFiles;
    std::vector<std::string> names;
    for (const auto &file : m_chunks.files)
        names.push_back(file.string());
    EXPECT_TRUE(fromFiles.LoadFromFiles(names));
    EXPECT_TRUE(fromFiles.IsReady());

    CSkinModel threeChunks;
    auto buffers = m_chunks.Buffers();
    buffers.pop_back();
    EXPECT_FALSE(threeChunks.LoadFromBuffers(buffers));
    EXPECT_FALSE(threeChunks.IsReady());
    EXPECT_FALSE(threeChunks.CreateInstance());

    // Bytes cut short are refused, never read past.
    CSkinModel cut;
    auto damaged = m_chunks.Buffers();
    damaged[0].resize(damaged[0].size() / 2);
    EXPECT_FALSE(cut.LoadFromBuffers(damaged));
}

TEST_F(CSkinModelTest, TheMixerAdvancesOnlyAfterFortyMilliseconds) {
    auto model = LoadedModel();
    ASSERT_EQ(model->GetCurrentCycle(), 0);
    EXPECT_EQ(model->Update(30), 30);
    EXPECT_FLOAT_EQ(model->GetAnimationTime(), 0.0f);
    // The mixer's first step only weighs its cycles in.
    EXPECT_EQ(model->Update(40), 40);
    EXPECT_FLOAT_EQ(model->GetAnimationTime(), 0.0f);
    // Measured from the last advance.
    EXPECT_EQ(model->Update(70), 30);
    EXPECT_FLOAT_EQ(model->GetAnimationTime(), 0.0f);
    EXPECT_EQ(model->Update(80), 40);
    EXPECT_FLOAT_EQ(model->GetAnimationTime(), 0.040f);
}

TEST_F(CSkinModelTest, CyclesAndActionsChangeOnlyForANewAcceptedId) {
    auto model = LoadedModel();
    model->SetCycle(0);
    EXPECT_EQ(model->GetCurrentCycle(), 0);
    model->SetCycle(7); // no such animation: the mixer refuses it
    EXPECT_EQ(model->GetCurrentCycle(), 0);
    model->PlayAction(0); // the current cycle
    EXPECT_TRUE(model->GetModel()->getMixer()->getAnimationActionList().empty());

    // A model without animations plays no cycle.
    CSkinModel still;
    auto buffers = m_chunks.Buffers();
    ASSERT_TRUE(still.LoadCoreSkeleton(buffers[0].data(), buffers[0].size()));
    ASSERT_GE(still.LoadCoreMesh(buffers[2].data(), buffers[2].size()), 0);
    ASSERT_TRUE(still.LoadCoreMaterial(buffers[3].data(), buffers[3].size()));
    still.SetReady(true);
    ASSERT_TRUE(still.CreateInstance());
    EXPECT_EQ(still.GetCurrentCycle(), -1);
}

TEST_F(CSkinModelTest, StopActionEndsOneOrEveryAction) {
    auto model = LoadedModel();
    // A second animation to play as an action beside the cycle.
    const int second = model->LoadCoreAnimation(m_chunks.animation.data(), m_chunks.animation.size());
    ASSERT_EQ(second, 1);
    auto &actions = model->GetModel()->getMixer()->getAnimationActionList();
    model->PlayAction(second);
    EXPECT_EQ(actions.size(), 1u);
    model->StopAction(second);
    EXPECT_TRUE(actions.empty());
    model->PlayAction(second);
    model->StopAction(-1);
    EXPECT_TRUE(actions.empty());
}

TEST_F(CSkinModelTest, TheRayMeetsTheFirstBoneWhoseBoxItCrosses) {
    auto model = LoadedModel();
    model->Update(40); // poses the skeleton
    kmt::Vector3D hit;
    int bone = -1;
    // Straight down through the square, which only the child's box holds.
    EXPECT_TRUE(model->PickBone({0.25, 0.25, 5}, {0, 0, -1}, hit, bone));
    EXPECT_EQ(bone, 1);
    EXPECT_NEAR(hit.x, 0.25, 1e-5);
    EXPECT_NEAR(hit.y, 0.25, 1e-5);
    // Pointing away, or passing beside the boxes.
    EXPECT_FALSE(model->PickBone({0.25, 0.25, 5}, {0, 0, 1}, hit, bone));
    EXPECT_FALSE(model->PickBone({5, 5, 5}, {0, 0, -1}, hit, bone));
}

class CSkinModelDrawingTest : public CSkinModelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
    }
    void TearDown() override {
        m_program.Release();
        ReleaseSkinCoreModels();
    }

    // The square's left and right edges in pixels along the middle row.
    std::pair<int, int> DrawnColumns(CSkinModel &model) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model.Draw();
        glFinish();
        int first = -1, last = -1;
        for (int x = 0; x < kSize; ++x) {
            if (m_target.PixelRGBA(x, kSize / 2) != kBackground) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return {first, last};
    }

    test::OffscreenTarget m_target{kSize, kSize};
    SkinningVertexProgram m_program;
};

TEST_F(CSkinModelDrawingTest, BothPathsDrawTheAnimatedPose) {
    ASSERT_TRUE(m_program.Load());
    for (bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "software");
        auto model = LoadedModel(hardware ? L"hw.col" : L"sw.col");
        model->SetVertexProgram(hardware ? m_program.Get() : 0);
        model->Update(40); // poses the skeleton at the animation's start
        // Bind pose: the square spans x -1 .. 1, pixels 16 .. 47.
        auto [left, right] = DrawnColumns(*model);
        EXPECT_EQ(left, 16);
        EXPECT_EQ(right, 47);
        // Half a second in, the child has slid 0.5 m: pixels 24 .. 55.
        model->Update(540);
        std::tie(left, right) = DrawnColumns(*model);
        EXPECT_EQ(left, 24);
        EXPECT_EQ(right, 55);
        EXPECT_EQ(model->IsHardwareAllowed(), true);
        EXPECT_TRUE(model->WasHardwareTried());
    }
}

TEST_F(CSkinModelDrawingTest, CharactersOfOneFileShareTheHardwareDataBuiltOnce) {
    ASSERT_TRUE(m_program.Load());
    auto first = LoadedModel(L"shared.col");
    auto second = LoadedModel(L"shared.col");
    auto other = LoadedModel(L"other.col");
    for (CSkinModel *model : {first.get(), second.get(), other.get()}) {
        model->SetVertexProgram(m_program.Get());
        model->Update(40);
        model->Draw();
    }
    EXPECT_EQ(SkinHardwareCacheSize(), 2u);
    EXPECT_NE(first->GetBuffers()[CSkinModel::kPositions], 0u);
    EXPECT_EQ(first->GetBuffers()[CSkinModel::kPositions], second->GetBuffers()[CSkinModel::kPositions]);
    EXPECT_NE(first->GetBuffers()[CSkinModel::kPositions], other->GetBuffers()[CSkinModel::kPositions]);
    // Released at the window's teardown; a later draw builds it again.
    ReleaseSkinCoreModels();
    EXPECT_EQ(SkinHardwareCacheSize(), 0u);
    EXPECT_EQ(DrawnColumns(*first), std::make_pair(16, 47));
    EXPECT_EQ(SkinHardwareCacheSize(), 1u);
}

// Characters past the size the hardware build once assumed (3,000 vertices,
// 5,000 triangles), and past what 16-bit indices reach: each draws its
// square whole and animated, on the graphics card while its vertices fit
// 16-bit indices, else in software. AddressSanitizer watches the build.
struct LargeCharacterCase {
    const char *name;
    test::SquareMesh square;
    bool withProgram;
    bool drawnOnTheCard;
};

class CSkinModelLargeTest : public CSkinModelDrawingTest,
                            public ::testing::WithParamInterface<LargeCharacterCase> {};

TEST_P(CSkinModelLargeTest, DrawsTheWholeCharacter) {
    const LargeCharacterCase &c = GetParam();
    if (c.withProgram) {
        ASSERT_TRUE(m_program.Load());
    }
    const test::CharacterChunks chunks(m_folder, 1, c.square);
    CSkinModel model;
    model.SetName(L"large.col");
    ASSERT_TRUE(model.LoadFromBuffers(chunks.Buffers()));
    ASSERT_TRUE(model.CreateInstance());
    model.SetVertexProgram(c.withProgram ? m_program.Get() : 0);
    model.Update(40);
    EXPECT_EQ(DrawnColumns(model), std::make_pair(16, 47));
    model.Update(540);
    EXPECT_EQ(DrawnColumns(model), std::make_pair(24, 55));
    EXPECT_EQ(model.IsHardwareAllowed(), c.drawnOnTheCard);
    EXPECT_EQ(SkinHardwareCacheSize(), c.drawnOnTheCard ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CSkinModelLargeTest,
    ::testing::Values(
        // 3,721 vertices, 7,200 triangles.
        LargeCharacterCase{"PastTheOldWorkAreas", {.cells = 60}, true, true},
        // 66,049 vertices.
        LargeCharacterCase{"PastShortIndices", {.cells = 256}, true, false},
        // The square's four vertices after 70,000 unused ones: its faces'
        // indices do not fit 16 bits.
        LargeCharacterCase{"SoftwareSubmeshPastShortIndices", {.cells = 1, .unusedVertices = 70000},
                           false, false}),
    [](const ::testing::TestParamInfo<LargeCharacterCase> &info) { return info.param.name; });

} // namespace
