#include <GL/glew.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "render/CTexture.h"
#include "render/CTextureManager.h"
#include "render/TextureFormat.h"
#include "scene/ManagedObject.h"
#include "scene/VisitPriorityQueue.h"
#include "support/OffscreenTarget.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"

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

// The texture cache and the managed-object queue are process-wide: the
// last viewer to stop leaves neither GL texture bytes nor objects behind.
TEST(SceneTeardown, LastViewerLeavesNoTextureBytesNorManagedObjects) {
    std::atomic<int> cleanUps{0};
    CountedManagedObject managed(cleanUps);
    CTexture texture;
    {
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start());
        ASSERT_TRUE(texture.Create(false));
        const std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
        ASSERT_TRUE(texture.LoadData(16, 16, kTextureRGBA, pixels.data(), int(pixels.size()),
                                     nullptr));
        managed.Active(1000);
        // The render thread uploads after its next frame.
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

} // namespace
