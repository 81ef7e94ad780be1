// Characters read from compressed character files: extensions and texture
// checks, the texture shared by the file's characters, run-time animations,
// and the ground under a character that follows the terrain.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cal3d/cal3d.h>

#include "CharacterChunks.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "models/CCharacter.h"
#include "models/CModelMesh.h"
#include "models/CSkinModel.h"
#include "models/ModelMeshCache.h"
#include "scene/SceneTestWindow.h"
#include "support/OffscreenTarget.h"
#include "support/ReportLogCapture.h"
#include "support/TempFolder.h"

namespace {

using kmt::Vector3D;

// Writes character files into a folder of its own for each test. The static model caches are
// cleared afterwards, so nothing loaded by one test is found by the next.
class CCharacterTest : public ::testing::Test {
protected:
    std::wstring WriteCharacter(const std::string &name,
                                const std::vector<uint8_t> &texture = test::CharacterChunks::Dxt1Chunk(8, 8)) {
        test::WriteFileBytes(m_folder / name, m_chunks.ColFile(texture));
        return (m_folder / name).wstring();
    }
    void TearDown() override { CModel::ClearStaticCaches(); }

    // Must stay declared before m_chunks, whose initializer uses the folder; members are built in
    // the order of declaration.
    test::TempFolder m_folder;
    test::CharacterChunks m_chunks{m_folder};
};

// The extension is judged before the file is looked for: missing.abc and missing.col are both
// absent, yet the first gets the extension's code 0x800403E8 and the second 0x800403EF. An empty
// extension and an empty path share a third code.
TEST_F(CCharacterTest, ReadsColFilesInAnyCaseAndRefusesOtherExtensionsUnopened) {
    struct Case {
        std::wstring path;
        long result;
    } cases[] = {
        {WriteCharacter("a.col"), 0},
        {WriteCharacter("b.COL"), 0},
        {(m_folder / "missing.abc").wstring(), static_cast<long>(0x800403E8)},
        // Without a dot the whole path stands for the extension.
        {(m_folder / "noextension").wstring(), static_cast<long>(0x800403E8)},
        {(m_folder / "dot.").wstring(), static_cast<long>(0x800403E9)},
        {L"", static_cast<long>(0x800403E9)},
        {(m_folder / "missing.col").wstring(), static_cast<long>(0x800403EF)},
    };
    for (const Case &c : cases) {
        CCharacter character;
        EXPECT_EQ(character.SetFileName(c.path), c.result);
        // A failed load leaves no texture mesh, a skin model that exists but is not ready, and a
        // zero radius.
        EXPECT_EQ(character.GetTextureMesh() != nullptr, c.result == 0);
        EXPECT_EQ(character.GetSkinModel()->IsReady(), c.result == 0);
        EXPECT_EQ(character.GetBSRadius() > 0.0f, c.result == 0);
        character.Release();
    }
}

// Each refused case breaks a single rule: 8192 is a power of two, 1000 is below the limit, and 64
// x 64 is wrong in its format alone. All three return the same code, so the logged message is what
// tells them apart.
TEST_F(CCharacterTest, TexturesMustBeDxt1WithPowerOfTwoSidesUpTo4096) {
    struct Case {
        int width, height;
        uint32_t format;
        long result;
        const wchar_t *logged;
    } cases[] = {
        {4096, 2048, 0x83F0, 0, nullptr},
        // Blocks for 8 x 8 only: a file of 8192 x 8192 would not fit in 20 MB.
        {8192, 8192, 0x83F0, static_cast<long>(0x800403E8), L"骨骼动画纹理太大"},
        {1000, 1000, 0x83F0, static_cast<long>(0x800403E8), L"骨骼动画纹理尺寸不是2的幂"},
        {64, 64, 0x83F3, static_cast<long>(0x800403E8), L"骨骼动画纹理不是DXT1"},
    };
    int index = 0;
    for (const Case &c : cases) {
        // Each case gets its own file name, because loaded meshes are shared by path and a
        // repeated name could meet an earlier case's texture.
        const std::wstring path =
            WriteCharacter("t" + std::to_string(index++) + ".col",
                           test::CharacterChunks::Dxt1Chunk(c.width, c.height, c.format,
                                                            c.width > 4096 ? 32 : SIZE_MAX));
        // Has to exist before SetFileName runs, which is when the message is logged.
        test::ReportLogCapture log;
        CCharacter character;
        EXPECT_EQ(character.SetFileName(path), c.result) << c.width;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.width;
        }
        character.Release();
    }
}

TEST_F(CCharacterTest, ASecondCharacterOfTheFileSharesTheTextureButHasItsOwnSkeleton) {
    const std::wstring path = WriteCharacter("shared.col");
    CCharacter first, second;
    ASSERT_EQ(first.SetFileName(path), 0);
    ASSERT_EQ(second.SetFileName(path), 0);
    EXPECT_EQ(first.GetTextureMesh(), second.GetTextureMesh());
    // The cache counts users per path: two characters here, and none once both have been released
    // below.
    EXPECT_EQ(ModelMeshCache::Instance().Users(path), 2u);
    EXPECT_NE(first.GetSkinModel()->GetCoreModel(), second.GetSkinModel()->GetCoreModel());
    // Sharing the texture must not cut the second load short: its own core model still needs its
    // skeleton.
    EXPECT_NE(second.GetSkinModel()->GetCoreModel()->getCoreSkeleton(), nullptr);
    first.Release();
    second.Release();
    EXPECT_EQ(ModelMeshCache::Instance().Users(path), 0u);
}

TEST_F(CCharacterTest, AnimationsFromFilesReplaceTheUserAnimationAndMustFitTheSkeleton) {
    CCharacter character;
    ASSERT_EQ(character.SetFileName(WriteCharacter("actor.col")), 0);
    // The chunk file at index 1 is the animation, which ActionFromFile reads as a file by itself.
    const std::wstring animation = m_chunks.files[1].wstring();
    CalCoreModel *core = character.GetSkinModel()->GetCoreModel();
    ASSERT_EQ(character.ActionFromFile(animation), 0);
    const int first = core->getCoreAnimationId("user");
    ASSERT_GE(first, 0);
    EXPECT_EQ(character.GetSkinModel()->GetCurrentCycle(), first);
    ASSERT_EQ(character.ActionFromFile(animation), 0);
    // The id is looked up anew rather than compared with the first one, since the replacement may
    // be registered under another id. What counts is that the running cycle is the one now named
    // "user".
    EXPECT_GE(core->getCoreAnimationId("user"), 0);
    EXPECT_EQ(character.GetSkinModel()->GetCurrentCycle(), core->getCoreAnimationId("user"));

    // Three tracks for a skeleton of two bones.
    test::TempFolder other;
    test::CharacterChunks tooMany(other, 3);
    EXPECT_EQ(character.ActionFromFile(tooMany.files[1].wstring()), CCharacter::kActionFailed);
    // A missing file gives the same code as an animation that does not fit, so callers cannot tell
    // the two apart by the result.
    EXPECT_EQ(character.ActionFromFile((m_folder / "none.caf").wstring()), CCharacter::kActionFailed);
    character.Release();
}

TEST_F(CCharacterTest, FollowingTheTerrainLiftsACharacterBelowTheGroundOnly) {
    SceneTestWindow window;
    window.terrainShown = true;
    window.groundHeight = 100.0;
    // The rule is global while the window is local to this test, so the earlier rule is kept and
    // put back before the window goes out of scope.
    ICurrentWindowRule *previous = SceneWindows::GetRule();
    SceneWindows::SetRule(&window);
    // With the ground at 100 m, a start at 50 m is lifted to 100 m and a start at 150 m stays at
    // 150 m.
    for (double altitude : {50.0, 150.0}) {
        // The place lies on the x axis, so its distance from the origin less the radius 6378137 is
        // the altitude. No file is loaded; the ground step works without one.
        CCharacter character(Vector3D(6378137.0 + altitude, 0.0, 0.0), L"", 1.0,
                             HeightRelativeToGround, L"", 0);
        character.SetMotionStyle(DynamicFollowsTerrain);
        character.Update();
        EXPECT_NEAR(character.GetPosition().Length() - 6378137.0, std::max(altitude, 100.0), 1e-6)
            << altitude;
    }
    // The checks in the loop are EXPECTs, which do not leave the test on failure, so this line is
    // still reached.
    SceneWindows::SetRule(previous);
}

constexpr int kSize = 64;

// Looks at a character standing at (10, 0, 0) from +x: its 2 x 2 m square
// stands across the view, pixels 16 .. 47 both ways.
void LookAtTheCharacter() {
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Four metres over 64 pixels make 16 pixels a metre. The eye at x = 30 is 20 m from the
    // character, well between the near and far planes at 1 and 100.
    glOrtho(-2, 2, -2, 2, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(30, 0, 0, 0, 0, 0, 0, 0, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Background pixels read 0x000000FF, opaque black. The centre and two opposite corners just inside
// 16 .. 47 must be covered, while 13 and 50, three pixels outside on either axis, must stay clear.
// A mesh that is shifted, too large or too small fails at least one of these.
void ExpectTheCharacterDrawn(const test::OffscreenTarget &target) {
    EXPECT_NE(target.PixelRGBA(kSize / 2, kSize / 2), 0x000000FFu);
    EXPECT_NE(target.PixelRGBA(17, 17), 0x000000FFu);
    EXPECT_NE(target.PixelRGBA(46, 46), 0x000000FFu);
    EXPECT_EQ(target.PixelRGBA(13, kSize / 2), 0x000000FFu);
    EXPECT_EQ(target.PixelRGBA(kSize / 2, 50), 0x000000FFu);
}

TEST_F(CCharacterTest, DrawsItsSkinnedMeshUprightAtItsPlaceInBothSkinningPaths) {
    // Comes first because loading the program and drawing need the target's context.
    test::OffscreenTarget target(kSize, kSize);
    ASSERT_TRUE(target.IsValid());
    SkinningVertexProgram program;
    ASSERT_TRUE(program.Load());
    const std::wstring path = WriteCharacter("drawn.col");
    // Zero selects skinning on the processor and a program's id selects the vertex program; both
    // must cover the same pixels.
    for (unsigned skinning : {0u, program.Get()}) {
        SCOPED_TRACE(skinning ? "hardware" : "software");
        // Up is the direction of the place: +x here, looked at from +x.
        CCharacter character(Vector3D(10.0, 0.0, 0.0), path, 1.0, HeightAbsolute, L"", skinning);
        // The constructor was given the path too but returns no code; this call makes a failed
        // load visible.
        ASSERT_EQ(character.SetFileName(path), 0);
        LookAtTheCharacter();
        g_frameTime() = 1000; // the first draw poses the skeleton
        character.Draw();
        // The drawing has to be complete before the pixels are read back.
        glFinish();
        ExpectTheCharacterDrawn(target);
        character.Release();
    }
    program.Release();
    ReleaseSkinCoreModels();
}

// The shared tree's characters are drawn by every window: a window draws
// them with its own skinning program, also after the window that made them
// (and its program) is gone.
TEST_F(CCharacterTest, DrawsWithTheSkinningProgramOfTheWindowDrawingIt) {
    test::OffscreenTarget target(kSize, kSize);
    ASSERT_TRUE(target.IsValid());
    SkinningVertexProgram creatorsProgram, drawersProgram;
    ASSERT_TRUE(creatorsProgram.Load());
    ASSERT_TRUE(drawersProgram.Load());
    const std::wstring path = WriteCharacter("shared.col");
    CCharacter character(Vector3D(10.0, 0.0, 0.0), path, 1.0, HeightAbsolute, L"",
                         creatorsProgram.Get());
    ASSERT_EQ(character.SetFileName(path), 0);
    // Gone before the first draw, so the id handed to the constructor no longer names a loaded
    // program and only the drawing window's can serve.
    creatorsProgram.Release();
    FrameContext drawingWindow;
    drawingWindow.skinningProgram = drawersProgram.Get();
    {
        FrameContextScope drawing(drawingWindow);
        LookAtTheCharacter();
        // Set inside the scope, since the clock belongs to the installed frame; set earlier, it
        // would not be the time this draw sees.
        g_frameTime() = 1000;
        character.Draw();
        glFinish();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ExpectTheCharacterDrawn(target);
    // The skin model has taken over the drawing window's program and still reports it after the
    // frame scope has ended, with hardware skinning still allowed.
    EXPECT_EQ(character.GetSkinModel()->GetVertexProgram(), drawersProgram.Get());
    EXPECT_TRUE(character.GetSkinModel()->IsHardwareAllowed());
    character.Release();
    drawersProgram.Release();
    ReleaseSkinCoreModels();
}

} // namespace
