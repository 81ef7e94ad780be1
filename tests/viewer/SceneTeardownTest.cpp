#include <GL/glew.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "render/CTexture.h"
#include "render/CTextureManager.h"
#include "render/TextureFormat.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/ManagedObject.h"
#include "scene/VisitPriorityQueue.h"
#include "support/OffscreenTarget.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"
#include "viewer/WindowRegistry.h"

namespace {

uint32_t NewTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Every GL texture a scene holds at start-up and for its POIs, made in a
// context of our own.
class SceneTeardownTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        auto take = [&](uint32_t &slot) { m_names.push_back(slot = NewTexture()); };
        for (uint32_t &slot : m_scene.hudTextures)
            take(slot);
        for (uint32_t &slot : m_scene.poiTextures)
            take(slot);
        for (uint32_t &slot : m_scene.weatherTextures)
            take(slot);
        take(m_scene.m_worldTexture);
        take(m_scene.m_undergroundTexture);
        m_scene.tagImages[0] = {1, 2, 3};
    }
    PoiRecord Poi() {
        PoiRecord poi;
        poi.name = L"tower";
        poi.info = L"a tall one";
        poi.iconBitmap = platform::CreateBitmap24(2, 2, nullptr);
        m_names.push_back(poi.iconTexture = NewTexture());
        return poi;
    }
    void ExpectEveryNameDeleted() const {
        for (uint32_t name : m_names)
            EXPECT_FALSE(glIsTexture(name)) << name;
    }

    test::OffscreenTarget m_target{16, 16};
    CScene m_scene{nullptr};
    std::vector<uint32_t> m_names;
};

TEST_F(SceneTeardownTest, DestroyDeletesEveryStartUpTexture) {
    m_scene.m_pois.push_back(Poi());
    m_scene.Destroy();
    ExpectEveryNameDeleted();
    for (uint32_t slot : m_scene.hudTextures)
        EXPECT_EQ(0u, slot);
    EXPECT_EQ(0u, m_scene.m_worldTexture);
    EXPECT_EQ(0u, m_scene.m_undergroundTexture);
    EXPECT_TRUE(m_scene.tagImages[0].empty());
    EXPECT_TRUE(m_scene.m_pois.empty());
}

TEST_F(SceneTeardownTest, RemoveAllPoiLeavesTheTexturesToTheRenderThread) {
    m_scene.m_pois.push_back(Poi());
    m_scene.m_pois.push_back(Poi());
    const uint32_t first = m_scene.m_pois[0].iconTexture;
    // The host thread empties the list at once; the GL names wait.
    m_scene.RemoveAllPoi();
    EXPECT_TRUE(m_scene.m_pois.empty());
    EXPECT_EQ(2u, m_scene.PendingPoiTextureCount());
    EXPECT_TRUE(glIsTexture(first));
    // The render thread's end of frame deletes them.
    m_scene.DeleteReleasedPoiTextures();
    EXPECT_EQ(0u, m_scene.PendingPoiTextureCount());
    EXPECT_FALSE(glIsTexture(first));
    // Whatever a teardown finds pending goes too.
    m_scene.m_pois.push_back(Poi());
    m_scene.RemoveAllPoi();
    m_scene.Destroy();
    ExpectEveryNameDeleted();
    EXPECT_EQ(0u, m_scene.PendingPoiTextureCount());
}

// A reclaimable object that counts its clean-ups.
class CountedManagedObject final : public ManagedObject {
public:
    explicit CountedManagedObject(std::atomic<int> &cleanUps) : m_cleanUps(cleanUps) {}
    void OnCleanUp() override { ++m_cleanUps; }

private:
    std::atomic<int> &m_cleanUps;
};

// Stages a grey 16 x 16 texture in the shared cache: a running viewer's
// render thread uploads it after its next frame.
void StageGreyTexture(CTexture &texture) {
    ASSERT_TRUE(texture.Create(false));
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
    ASSERT_TRUE(
        texture.LoadData(16, 16, kTextureRGBA, pixels.data(), int(pixels.size()), nullptr));
}

// The texture cache and the managed-object queue are process-wide: the
// last viewer to stop leaves neither GL texture bytes nor objects behind.
TEST(SceneTeardown, LastViewerLeavesNoTextureBytesNorManagedObjects) {
    std::atomic<int> cleanUps{0};
    CountedManagedObject managed(cleanUps);
    CTexture texture;
    {
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start());
        ASSERT_NO_FATAL_FAILURE(StageGreyTexture(texture));
        managed.Active(1000);
        ASSERT_TRUE(test::WaitFor([&] { return texture.GetState() == kTextureUploaded; }));
        EXPECT_GT(CTextureManager::Instance().GetTotalBytes(), 0);
        EXPECT_GT(CTextureManager::Instance().GetUsedBytes(), 0);
        EXPECT_LT(0u, ManagedObjectQueue().Size());
    }
    const CTextureManager &textures = CTextureManager::Instance();
    EXPECT_EQ(0, textures.GetTotalBytes());
    EXPECT_EQ(0, textures.GetUsedBytes());
    EXPECT_EQ(0, textures.GetFreeBytes());
    EXPECT_EQ(0u, textures.GetObjectCount());
    EXPECT_EQ(0u, ManagedObjectQueue().Size());
    EXPECT_EQ(1, cleanUps.load());
    // The handle outlives the cache's teardown, emptied.
    EXPECT_NE(kTextureUploaded, texture.GetState());
}

// A render loop ended by an exception (here the host's event callback
// throws) no longer counts as running when its scene is torn down: as the
// last viewer, it takes the shared texture cache with it.
TEST(SceneTeardown, ALoopEndedByAnExceptionStillTearsDownWhatTheViewersShare) {
    CTexture texture;
    {
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start());
        ASSERT_NO_FATAL_FAILURE(StageGreyTexture(texture));
        ASSERT_TRUE(test::WaitFor([&] { return texture.GetState() == kTextureUploaded; }));
        std::atomic<bool> thrown{false};
        test::ScopedPassHook failingHost([&] {
            if (!thrown.exchange(true))
                throw std::runtime_error("the host's callback failed");
        });
        EXPECT_TRUE(test::WaitFor([&] { return !viewer.window->IsRunning(); }, 10000))
            << "the loop that ended still counts as running";
    }
    const CTextureManager &textures = CTextureManager::Instance();
    EXPECT_EQ(0, textures.GetTotalBytes());
    EXPECT_EQ(0u, textures.GetObjectCount());
    EXPECT_NE(kTextureUploaded, texture.GetState());
}

// A box that counts its deletions.
class CountedBox final : public CBox {
public:
    explicit CountedBox(std::atomic<int> &deletions)
        : CBox(kmt::Vector3D(0, 0, 0), 10.0, 10.0, 10.0, 0.0, 0xFFFFFFFFu, 1.0, 0xFF00FF00u,
               HeightAbsolute, L"box"),
          m_deletions(deletions) {}
    ~CountedBox() override { ++m_deletions; }

private:
    std::atomic<int> &m_deletions;
};

// The tree is shared by every window and goes with the last viewer, also
// when the host left the current viewer first and no window is current as
// the last one stops.
TEST(SceneTeardown, LastViewerEmptiesTheTreeAfterTheCurrentViewerLeftFirst) {
    std::atomic<int> deletions{0};
    {
        test::RunningViewer first, current;
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(current.Start());
        ASSERT_TRUE(WindowRegistry::Activate(current.hWnd));
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(CInformationTree::GetRootID(),
                                                               new CountedBox(deletions)));
        current.Stop();
        ASSERT_EQ(nullptr, WindowRegistry::CurrentWindow());
        first.Stop();
    }
    EXPECT_FALSE(CInformationTree::GetRoot().HasChild());
    EXPECT_EQ(1, deletions.load());
}

} // namespace
