#include <gtest/gtest.h>

#include <cmath>

#include "PoiViewFixture.h"

namespace {

using test::kEarthRadius;

// POIs drawn on llvmpipe into an 800 x 600 target: red tag icons (type 1),
// a green info box, a blue stem and yellow name tags, over black.
class PoiDrawingTest : public test::PoiViewFixture {
protected:
    void SetUp() override {
        test::PoiViewFixture::SetUp();
        for (int type : {1, 11})
            m_scene.tagImages[type] = test::SolidDDS(255, 0, 0);
        m_scene.poiTextures[0] = m_scene.poiTextures[1] = SolidTexture(0, 255, 0);
        m_scene.poiTextures[2] = SolidTexture(0, 0, 255);
        for (int i = 3; i < 6; ++i)
            m_scene.poiTextures[i] = SolidTexture(255, 255, 0);
    }
    void TearDown() override {
        m_scene.ReleaseAllPois(true);
        DeleteSceneTextures();
        test::PoiViewFixture::TearDown();
    }

    // Two frames (the first makes the tag textures), the second read back.
    void Draw() {
        for (int frame = 0; frame < 2; ++frame) {
            glClearColor(0, 0, 0, 1);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            m_view.Apply();
            m_scene.DrawPois();
        }
        glFinish();
        m_pixels = m_target.ReadRGBA();
    }
    // Pixel at window column x and row y (y down).
    std::array<int, 3> At(int x, int y) const {
        const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4;
        return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
    }
    bool IsRed(int x, int y) const {
        const auto p = At(x, y);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
    bool IsGreen(int x, int y) const {
        const auto p = At(x, y);
        return p[1] > 150 && p[0] < 60 && p[2] < 60;
    }
    bool IsYellow(int x, int y) const {
        const auto p = At(x, y);
        return p[0] > 150 && p[1] > 150 && p[2] < 60;
    }
    // Width of the red run on a row through a column.
    int RedWidth(int x, int y) const {
        int left = x, right = x;
        if (!IsRed(x, y))
            return 0;
        while (left > 0 && IsRed(left - 1, y))
            --left;
        while (right < kWidth - 1 && IsRed(right + 1, y))
            ++right;
        return right - left + 1;
    }
    int CountGreen() const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += IsGreen(x, y);
        return n;
    }
    // Bounds of the green pixels (the info box).
    void GreenBounds(int &left, int &top, int &right, int &bottom) const {
        left = kWidth, top = kHeight, right = -1, bottom = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (IsGreen(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    }

    std::vector<uint8_t> m_pixels;
};

TEST_F(PoiDrawingTest, IconsKeepTheirScreenSizeAndGrowUnderTheMouse) {
    const kmt::Vector3D p = Ground(0, 0);
    m_scene.AddPoi(1, 1, 0.0f, p, nullptr, nullptr);
    const double expected = 2 * 12.0 / 0.95;
    for (double altitude : {1000.0, 4000.0}) {
        LookDownFrom(altitude);
        int32_t sx = 0, sy = 0;
        Screen(p, sx, sy);
        Draw();
        EXPECT_NEAR(RedWidth(sx, sy - 10), expected, 2.0) << altitude;
    }
    int32_t sx = 0, sy = 0;
    Screen(p, sx, sy);
    m_scene.poiMouseX = sx;
    m_scene.poiMouseY = sy - 5;
    Draw();
    EXPECT_NEAR(RedWidth(sx, sy - 10), expected * 14.4 / 12.0, 2.0);
}

TEST_F(PoiDrawingTest, ATypeAboveTenAtItsVisibleDistanceIsNotDrawn) {
    const kmt::Vector3D p = Ground(0, 0);
    const float distance = kmt::DistanceF(p, m_scene.Eye());
    m_scene.AddPoi(1, 11, distance, p, nullptr, nullptr);
    int32_t sx = 0, sy = 0;
    Screen(p, sx, sy);
    Draw();
    EXPECT_EQ(RedWidth(sx, sy - 10), 0);
    m_scene.SetPoiVisibleDistance(1, distance + 1.0f);
    Draw();
    EXPECT_GT(RedWidth(sx, sy - 10), 20);
}

TEST_F(PoiDrawingTest, TheCurrentPoiDrawsOnlyAsItsInfoBox) {
    const kmt::Vector3D p = Ground(0, 0);
    m_scene.AddPoi(3, 1, 0.0f, p, L"Gate", nullptr);
    m_scene.currentPoiId = 3;
    LookDownFrom(100.0); // no name tag at 100 m
    int32_t sx = 0, sy = 0;
    Screen(p, sx, sy);
    Draw();
    // Without an info text: not drawn at all.
    EXPECT_EQ(RedWidth(sx, sy - 10), 0);
    EXPECT_EQ(CountGreen(), 0);
    m_scene.SetPoiInfo(3, L"north gate");
    Draw();
    EXPECT_EQ(RedWidth(sx, sy - 10), 0);
    int left, top, right, bottom;
    GreenBounds(left, top, right, bottom);
    // Above the anchor: rows y - 128 to y - 64; the tag icon inside it.
    EXPECT_NEAR(top, sy - 128, 1);
    EXPECT_NEAR(bottom, sy - 65, 1);
    EXPECT_TRUE(IsRed(left + 20, top + 20));
}

TEST_F(PoiDrawingTest, TheHoveredPoiGetsABoxWhenThereIsNoCurrentPoi) {
    const kmt::Vector3D p = Ground(0, 0);
    m_scene.AddPoi(3, 1, 0.0f, p, L"Gate", L"north gate");
    int32_t sx = 0, sy = 0;
    Screen(p, sx, sy);
    Draw();
    EXPECT_EQ(CountGreen(), 0);
    m_scene.poiMouseX = sx;
    m_scene.poiMouseY = sy - 5;
    Draw();
    EXPECT_GT(CountGreen(), 1000);
    // The enlarged icon as well (its right half lies under the box's stem).
    EXPECT_TRUE(IsRed(sx - 14, sy - 10));
    m_scene.poiMouseX = -100;
    Draw();
    EXPECT_FALSE(IsRed(sx - 14, sy - 10));
}

TEST_F(PoiDrawingTest, BoxesStayInsideTheViewport) {
    // Anchor near the top-left corner: the box goes below and starts at 0.
    int32_t sx = 0, sy = 0;
    kmt::Vector3D p;
    for (double north = 0;; north += 10.0) {
        p = Ground(-500.0, north);
        Screen(p, sx, sy);
        if (sy < 100)
            break;
    }
    ASSERT_LT(sx, 60);
    m_scene.AddPoi(3, 1, 0.0f, p, L"Gate", L"north gate");
    m_scene.currentPoiId = 3;
    Draw();
    int left, top, right, bottom;
    GreenBounds(left, top, right, bottom);
    EXPECT_EQ(left, 0);
    EXPECT_NEAR(top, sy + 64, 1);
    EXPECT_NEAR(bottom, sy + 127, 1);
}

TEST_F(PoiDrawingTest, ANameOnlyPoiShowsItsTagAboveHundredMetres) {
    const kmt::Vector3D p = Ground(0, 0);
    m_scene.AddPoi(3, 1, 0.0f, p, L"Gate", nullptr);
    int32_t sx = 0, sy = 0;
    Screen(p, sx, sy);
    Draw();
    EXPECT_EQ(RedWidth(sx, sy - 10), 0);
    EXPECT_TRUE(IsYellow(sx + 8, sy - 4));
    EXPECT_TRUE(IsYellow(sx + 40, sy + 8));
    LookDownFrom(100.0);
    Screen(p, sx, sy);
    Draw();
    EXPECT_GT(RedWidth(sx, sy - 10), 20);
    EXPECT_FALSE(IsYellow(sx + 40, sy + 8));
}

// Icons of one type share draws; a nearer icon of another type still
// covers a farther one, and a nearer one of the first type covers both.
TEST_F(PoiDrawingTest, NearerIconsCoverFartherOnesOfEveryType) {
    m_scene.tagImages[2] = test::SolidDDS(0, 0, 255);
    const kmt::Vector3D far = Ground(0, 0), middle = Ground(0, 0, 300.0);
    m_scene.AddPoi(1, 1, 0.0f, far, nullptr, nullptr);
    m_scene.AddPoi(2, 2, 0.0f, middle, nullptr, nullptr);
    // The nearest, 500 m up, stands about 10 pixels east of the others.
    m_scene.AddPoi(3, 1, 0.0f, Ground(7.0, 0, 500.0), nullptr, nullptr);
    int32_t sx = 0, sy = 0;
    Screen(middle, sx, sy);
    Draw();
    auto isBlue = [&](int x, int y) {
        const auto p = At(x, y);
        return p[2] > 200 && p[0] < 60 && p[1] < 60;
    };
    EXPECT_TRUE(isBlue(sx - 8, sy - 10));
    EXPECT_TRUE(IsRed(sx + 8, sy - 10));
}

} // namespace
