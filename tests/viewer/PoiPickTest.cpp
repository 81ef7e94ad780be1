#include <gtest/gtest.h>

#include "PoiViewFixture.h"

namespace {

using test::kEarthRadius;

class PoiPickTest : public test::PoiViewFixture {
protected:
    // Whether a pick at an offset from the POI's projected point finds it.
    bool HitAt(int32_t dx, int32_t dy, const kmt::Vector3D &position) {
        int32_t sx = 0, sy = 0;
        Screen(position, sx, sy);
        CScene::PoiHit hit;
        return m_scene.PickPoi(sx + dx, sy + dy, &hit);
    }
};

TEST_F(PoiPickTest, IconOfSizeOneIsHitAboveItsPoint) {
    const kmt::Vector3D p = Ground(100.0, 50.0);
    m_scene.AddPoi(1, 0, 0.0f, p, nullptr, nullptr);
    struct Case {
        int32_t dx, dy;
        bool hit;
    } cases[] = {
        {0, -1, true},   {9, -12, true},   {-9, -12, true},  {10, -12, false},
        {-10, -12, false}, {0, 0, false},  {0, -23, true},   {0, -24, false},
        {0, 5, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HitAt(c.dx, c.dy, p), c.hit) << c.dx << ", " << c.dy;
}

TEST_F(PoiPickTest, TypesAboveTenObeyTheirVisibleDistance) {
    const kmt::Vector3D p = Ground(0.0, 0.0);
    const float distance = kmt::DistanceF(p, m_scene.Eye());
    struct Case {
        uint8_t type;
        float visibleDistance;
        bool hit;
    } cases[] = {
        {10, 1.0f, true},
        {0, 0.0f, true},
        {11, distance, true}, // equal still picks
        {11, distance - 1.0f, false},
        {200, distance + 1.0f, true},
    };
    for (const Case &c : cases) {
        m_scene.AddPoi(1, c.type, c.visibleDistance, p, nullptr, nullptr);
        m_scene.SetPoiVisibleDistance(1, c.visibleDistance);
        EXPECT_EQ(HitAt(0, -5, p), c.hit) << int(c.type) << " " << c.visibleDistance;
        m_scene.RemovePoi(1);
    }
}

TEST_F(PoiPickTest, TheNearerOfTwoOverlappingIconsWins) {
    // Both straight under the eye, one 300 m higher.
    m_scene.AddPoi(1, 0, 0.0f, Ground(0, 0), nullptr, nullptr);
    m_scene.AddPoi(2, 0, 0.0f, Ground(0, 0, 300.0), nullptr, nullptr);
    m_scene.AddPoi(3, 0, 0.0f, Ground(0, 0, 100.0), nullptr, nullptr);
    CScene::PoiHit hit;
    ASSERT_TRUE(m_scene.PickPoi(test::PoiViewFixture::kWidth / 2,
                                test::PoiViewFixture::kHeight / 2 - 5, &hit));
    EXPECT_EQ(hit.id, 2u);
    // The list is farthest first afterwards.
    std::vector<uint32_t> order;
    for (const PoiRecord &poi : m_scene.Pois())
        order.push_back(poi.id);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 2}));
}

TEST_F(PoiPickTest, EqualDistancesSortTheGreaterTypeFirst) {
    m_scene.AddPoi(1, 2, 0.0f, Ground(100, 0), nullptr, nullptr);
    m_scene.AddPoi(2, 9, 0.0f, Ground(-100, 0), nullptr, nullptr);
    m_scene.AddPoi(3, 4, 0.0f, Ground(0, 100), nullptr, nullptr);
    m_scene.PickPoi(0, 0);
    std::vector<uint8_t> types;
    for (const PoiRecord &poi : m_scene.Pois())
        types.push_back(poi.type);
    EXPECT_EQ(types, (std::vector<uint8_t>{9, 4, 2}));
}

TEST_F(PoiPickTest, AboveHundredMetresANameOnlyPoiIsHitOnItsNameStrip) {
    const kmt::Vector3D p = Ground(0.0, 0.0);
    m_scene.AddPoi(4, 0, 0.0f, p, L"Gate", nullptr); // 4 characters of 12 px
    // The strip runs from 17 to 19 + 48 pixels right, 16 to 1 above.
    EXPECT_TRUE(HitAt(18, -8, p));
    EXPECT_TRUE(HitAt(66, -2, p));
    EXPECT_FALSE(HitAt(67, -8, p));
    EXPECT_FALSE(HitAt(17, -8, p));
    EXPECT_FALSE(HitAt(0, -5, p)); // no icon to hit
    // At 100 m the POI is an icon again.
    LookDownFrom(100.0);
    EXPECT_TRUE(HitAt(0, -5, p));
    EXPECT_FALSE(HitAt(18, -8, p));
}

TEST_F(PoiPickTest, TheCurrentPoisInfoBoxIsHit) {
    const kmt::Vector3D p = Ground(0.0, 0.0);
    m_scene.AddPoi(9, 0, 0.0f, p, L"Gate", L"the north gate"); // 14 characters wide
    int32_t sx = 0, sy = 0;
    Screen(p, sx, sy);
    // Placed right of the anchor, above it: X = 14 * 12 + 20, W = 0.4 X - 16.
    const float X = 14 * 12 + 20.0f, W = 0.4f * X - 16.0f;
    const int32_t left = static_cast<int32_t>(sx - W);
    EXPECT_FALSE(m_scene.PickPoi(left + 5, sy - 100));
    m_scene.currentPoiId = 9;
    EXPECT_TRUE(m_scene.PickPoi(left + 5, sy - 100));
    EXPECT_TRUE(m_scene.PickPoi(static_cast<int32_t>(left + X + 31), sy - 65));
    EXPECT_FALSE(m_scene.PickPoi(static_cast<int32_t>(left + X + 33), sy - 100));
    EXPECT_FALSE(m_scene.PickPoi(left + 5, sy - 129));
}

TEST_F(PoiPickTest, WithoutAViewThePreviousPickStays) {
    const kmt::Vector3D p = Ground(0.0, 0.0);
    m_scene.AddPoi(0, 0, 0.0f, p, nullptr, nullptr);
    CScene::PoiHit hit;
    hit.id = 5;
    ASSERT_TRUE(HitAt(0, -5, p));
    ASSERT_TRUE(m_scene.LastPickedPoi(hit));
    EXPECT_EQ(hit.id, 0u); // a POI of id 0 is a hit like any
    SetCurrentView(nullptr);
    EXPECT_FALSE(m_scene.PickPoi(1000, 1000));
    EXPECT_TRUE(m_scene.LastPickedPoi(hit));
    // With a view again a miss forgets it; an empty list finds nothing.
    m_view.Apply();
    EXPECT_FALSE(m_scene.PickPoi(1000, 1000));
    EXPECT_FALSE(m_scene.LastPickedPoi(hit));
    m_scene.RemoveAllPoi();
    EXPECT_FALSE(HitAt(0, -5, p));
}

TEST_F(PoiPickTest, InsideTheSphereTheHorizonDropsNothing) {
    // The eye 50 m under the surface: the horizon distance is not a number.
    LookFrom({kEarthRadius - 50.0, 0, 0});
    const kmt::Vector3D p{kEarthRadius - 5000.0, 0, 0};
    m_scene.AddPoi(1, 0, 0.0f, p, nullptr, nullptr);
    EXPECT_TRUE(HitAt(0, -5, p));
}

} // namespace
