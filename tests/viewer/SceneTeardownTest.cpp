#include <GL/glew.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/OffscreenTarget.h"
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
        m_scene.tags[0] = {1, 2, 3};
    }
    PoiRecord Poi() {
        PoiRecord poi;
        poi.name = L"tower";
        poi.info = L"a tall one";
        poi.iconBitmap = {1, 2, 3, 4};
        m_names.push_back(poi.texture = NewTexture());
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
    EXPECT_TRUE(m_scene.tags[0].empty());
    EXPECT_TRUE(m_scene.m_pois.empty());
}

TEST_F(SceneTeardownTest, RemoveAllPoiLeavesTheTexturesToTheRenderThread) {
    m_scene.m_pois.push_back(Poi());
    m_scene.m_pois.push_back(Poi());
    const uint32_t first = m_scene.m_pois[0].texture;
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

} // namespace
