/*
 * Checks the scene's POI list through its public calls, reading results back as the records that
 * Pois() returns in list order. The cases cover what adding an id again replaces, who owns an icon
 * bitmap, which setters take effect, and how removal treats order and textures. The last two ask
 * ComputePoiView for a viewing distance and centre with no, one, several and coinciding POIs.
 * Nothing is drawn, but the texture test makes GL calls and so needs the fixture's context.
 */
#include <gtest/gtest.h>

#include "PoiViewFixture.h"
#include "platform/gdi/GdiBitmap.h"

namespace {

using test::kEarthRadius;

class PoiListTest : public test::PoiViewFixture {};

// Keeps the list order, so comparing the result checks the order as well as the membership.
std::vector<uint32_t> Ids(const std::vector<PoiRecord> &pois) {
    std::vector<uint32_t> ids;
    for (const PoiRecord &poi : pois)
        ids.push_back(poi.id);
    return ids;
}

TEST_F(PoiListTest, AddingAnIdAgainMovesThatPoiOnly) {
    m_scene.AddPoi(7, 3, 500.0f, {1, 2, 3}, L"gate", L"north gate");
    m_scene.SetPoiSize(7, 2.0f);
    // The second call changes type and position only: name, info, visible distance and size stay
    // as first set.
    m_scene.AddPoi(7, 12, 900.0f, {4, 5, 6}, L"other", L"other info");
    const std::vector<PoiRecord> pois = m_scene.Pois();
    ASSERT_EQ(pois.size(), 1u);
    EXPECT_EQ(pois[0].type, 12);
    EXPECT_EQ(pois[0].position.x, 4.0);
    EXPECT_EQ(*pois[0].name, L"gate");
    EXPECT_EQ(*pois[0].info, L"north gate");
    EXPECT_EQ(pois[0].visibleDistance, 500.0f);
    EXPECT_EQ(pois[0].size, 2.0f);
}

TEST_F(PoiListTest, AddPoiExForAnExistingIdLeavesTheBitmapToTheCaller) {
    HBITMAP first = platform::CreateBitmap24(2, 2, nullptr);
    HBITMAP second = platform::CreateBitmap24(2, 2, nullptr);
    m_scene.AddPoiEx(1, 0, 10.0f, {}, nullptr, nullptr, 3.0f, first);
    m_scene.AddPoiEx(1, 5, 10.0f, {1, 1, 1}, nullptr, nullptr, 8.0f, second);
    std::vector<PoiRecord> pois = m_scene.Pois();
    ASSERT_EQ(pois.size(), 1u);
    EXPECT_EQ(pois[0].iconBitmap, first);
    EXPECT_EQ(pois[0].size, 3.0f);
    EXPECT_EQ(pois[0].type, 5);
    EXPECT_FALSE(pois[0].name.has_value());
    // The caller still owns the second bitmap; the POI's goes with it.
    EXPECT_TRUE(platform::DeleteObject(second));
    m_scene.RemovePoi(1);
    // DeleteObject fails here because RemovePoi has already deleted the handle along with its POI.
    EXPECT_FALSE(platform::DeleteObject(first));
}

TEST_F(PoiListTest, SettersChangeOnlyTheNamedPoi) {
    m_scene.AddPoi(1, 0, 10.0f, {}, L"one", nullptr);
    m_scene.AddPoi(2, 0, 10.0f, {}, L"two", nullptr);
    m_scene.SetPoiName(1, nullptr);
    m_scene.SetPoiInfo(1, L"info");
    m_scene.SetPoiName(2, L"deux");
    m_scene.SetPoiVisibleDistance(2, 77.0f);
    // Neither 0 nor 3 is in the list, so these calls must leave both POIs as they are.
    for (uint32_t unknown : {0u, 3u}) {
        m_scene.SetPoiName(unknown, L"x");
        m_scene.SetPoiInfo(unknown, L"x");
        m_scene.SetPoiSize(unknown, 9.0f);
        m_scene.SetPoiVisibleDistance(unknown, 9.0f);
        m_scene.RemovePoi(unknown);
    }
    const std::vector<PoiRecord> pois = m_scene.Pois();
    ASSERT_EQ(pois.size(), 2u);
    // A null name leaves the old one in place instead of clearing it.
    EXPECT_EQ(*pois[0].name, L"one");
    EXPECT_EQ(*pois[0].info, L"info");
    EXPECT_EQ(pois[0].size, 1.0f);
    EXPECT_EQ(*pois[1].name, L"deux");
    EXPECT_FALSE(pois[1].info.has_value());
    EXPECT_EQ(pois[1].visibleDistance, 77.0f);
}

TEST_F(PoiListTest, RemovingOneOfThreeKeepsTheOthersInOrder) {
    for (uint32_t id : {5u, 6u, 7u})
        m_scene.AddPoi(id, 0, 1.0f, {}, nullptr, nullptr);
    m_scene.RemovePoi(6);
    EXPECT_EQ(Ids(m_scene.Pois()), (std::vector<uint32_t>{5, 7}));
}

TEST_F(PoiListTest, RemovingOnTheHostLeavesTheIconTextureToTheRenderThread) {
    m_scene.AddPoi(1, 0, 1.0f, {}, nullptr, nullptr);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Generating only reserves a name; glIsTexture reports true once it has been bound.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, "\0\0\0");
    m_scene.m_pois[0].iconTexture = texture;
    m_scene.RemovePoi(1);
    // Removal only queues the texture; the GL object lives until DeleteReleasedPoiTextures runs.
    EXPECT_EQ(m_scene.PendingPoiTextureCount(), 1u);
    EXPECT_TRUE(glIsTexture(texture));
    m_scene.DeleteReleasedPoiTextures();
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(PoiListTest, PoiViewDistanceByCount) {
    kmt::Vector3D centre(-1, -2, -3);
    EXPECT_EQ(m_scene.ComputePoiView(centre), 0.0f);
    EXPECT_EQ(centre.x, -1.0); // untouched

    // One POI: its own place, 3000 m whatever the view.
    m_scene.AddPoi(1, 0, 1.0f, {kEarthRadius + 50.0, 0, 0}, nullptr, nullptr);
    EXPECT_EQ(m_scene.ComputePoiView(centre), 3000.0f);
    // The centre comes back geodetic, altitude first: a point 50 m beyond the earth radius on the
    // x axis gives (50, 0, 0).
    EXPECT_NEAR(centre.x, 50.0, 1e-6);
    EXPECT_NEAR(centre.y, 0.0, 1e-9);
    EXPECT_NEAR(centre.z, 0.0, 1e-9);

    // Several: the sphere through them seen with 0.3 of the field of view.
    m_scene.AddPoi(2, 0, 1.0f, {kEarthRadius + 50.0, 2000.0, 0}, nullptr, nullptr);
    const float distance = m_scene.ComputePoiView(centre);
    // The points lie 2000 m apart, so the radius is 1000 m; 0.3 of 45 degrees is 13.5, and 1000 /
    // tan(13.5°) is about 4165 m.
    EXPECT_NEAR(distance, 1000.0 / std::tan(0.3 * 45.0 * M_PI / 180.0), 1.0);
    EXPECT_NEAR(centre.z, std::atan2(1000.0, kEarthRadius + 50.0), 1e-9);
    SetCurrentView(nullptr);
    // With no current view there is no field of view to fit, and the distance is 1.
    EXPECT_EQ(m_scene.ComputePoiView(centre), 1.0f);
}

TEST_F(PoiListTest, PoisAtOnePointGiveNoDistance) {
    for (uint32_t id : {1u, 2u, 3u})
        m_scene.AddPoi(id, 0, 1.0f, {kEarthRadius, 10.0, 10.0}, nullptr, nullptr);
    kmt::Vector3D centre;
    // Three coinciding points span a sphere of radius 0, so the result is 0, not the 3000 of a
    // single POI.
    EXPECT_EQ(m_scene.ComputePoiView(centre), 0.0f);
}

} // namespace
