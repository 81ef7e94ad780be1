/*
 * Drives POIs through a whole window rather than a bare scene: double clicks that start flights,
 * the host's pick by id, glyph queuing for POI texts and the flight to a best view. Tests place
 * POIs with World (altitude in metres, then latitude and longitude in radians), act through the
 * window or a mouse message, and read the navigation state or the window's answer. The view must
 * be applied before a pick, because picks project through the current view.
 */
#include "NavigationTestWindow.h"

#include "viewer/RenderView.h"

namespace navtest {
namespace {

using kmt::Vector3D;

// A window looking straight down from 1000 m at a POI under the eye.
class PoiWindowTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        // The host's picks go through the view the last frame drew.
        FrameContextScope frame(m_window->GetFrameContext());
        RenderView &view = m_window->Views().GetView(0);
        view.SetupModelview();
        view.Apply();
    }
    // Stores the position in the navigation state as well as in the message, so the two agree
    // whichever one the handler reads.
    void DoubleClickAt(int32_t x, int32_t y) {
        Nav().mouseX = x;
        Nav().mouseY = y;
        SendAt(platform::WM_LBUTTONDBLCLK, x, y);
    }
};

TEST_F(PoiWindowTest, ADoubleClickOnAPoiFliesToIt) {
    const Vector3D p = World(0.0, 0.0, 0.0);
    struct Case {
        uint8_t type;
        double altitude, latitude;
    } cases[] = {
        {255, 500000.0, 0.0}, // straight above
        {1, 100.0, -100.0 / 6378137.0}, // 100 m up and 100 m south
    };
    // The id stays 7 with no removal in between, so the second AddPoi has to change the existing
    // POI's type for the second target to come out.
    for (const Case &c : cases) {
        // Types above 10 show within their visible distance only.
        m_window->AddPoi(7, c.type, 1.0e7f, p, nullptr, nullptr);
        // Cleared so that a flight left by the previous round cannot satisfy the check below.
        Nav().autoAction = kMotionNone;
        // Five pixels up, because the icon stands above its projected point and the point itself
        // is no hit.
        DoubleClickAt(kWidth / 2, kHeight / 2 - 5);
        ASSERT_EQ(Nav().autoAction, kMotionFlight) << int(c.type);
        EXPECT_NEAR(Nav().flight.target.x, c.altitude, 0.01) << int(c.type);
        // The target's y is a latitude in radians: 1e-7 is about 0.64 m on the ground.
        EXPECT_NEAR(Nav().flight.target.y, c.latitude, 1e-7) << int(c.type);
    }
    // Beside the POI the double click flies towards the ground as before.
    Nav().autoAction = kMotionNone;
    DoubleClickAt(kWidth / 2 + 40, kHeight / 2);
    ASSERT_EQ(Nav().autoAction, kMotionFlight);
    EXPECT_LT(Nav().flight.target.x, 1000.0);
}

TEST_F(PoiWindowTest, PickPoiIdAnswersTheHostsOwnPick) {
    const Vector3D p = World(0.0, 0.0, 0.0);
    m_window->AddPoi(0, 1, 0.0f, p, nullptr, nullptr);
    m_window->AddPoi(12, 1, 0.0f, World(0.0, 0.0, 200.0 / 6378137.0), nullptr, nullptr);
    EXPECT_EQ(m_window->PickPoiId(kWidth / 2, kHeight / 2 - 5), 0u); // id 0 as no hit
    int32_t x = 0, y = 0;
    {
        FrameContextScope frame(m_window->GetFrameContext());
        ASSERT_TRUE(m_window->Views().GetView(0).Project(World(0.0, 0.0, 200.0 / 6378137.0), x, y));
    }
    // Project counts y from the bottom and the pick from the top, hence kHeight - y; 5 less moves
    // up into the icon.
    EXPECT_EQ(m_window->PickPoiId(x, kHeight - y - 5), 12u);
    EXPECT_EQ(m_window->PickPoiId(5, 5), 0u);
}

TEST_F(PoiWindowTest, ChineseWindowsQueuePoiTextsForTheBitmapFont) {
    struct Case {
        uint8_t language;
        bool queued;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    // Each round uses three new characters (0x5854 to 0x5856, then 0x5857 to 0x5859, and so on). A
    // repeated one would already have its list from a Chinese round and spoil the false case.
    uint16_t character = 0x5854;
    for (const Case &c : cases) {
        m_window->SetLanguage(c.language);
        const wchar_t name[] = {static_cast<wchar_t>(character), 0};
        const wchar_t info[] = {static_cast<wchar_t>(character + 1), 0};
        const wchar_t renamed[] = {static_cast<wchar_t>(character + 2), 0};
        m_window->AddPoi(1, 0, 0.0f, {}, name, info);
        m_window->SetPoiName(1, renamed);
        for (uint16_t k = 0; k < 3; ++k)
            EXPECT_EQ(m_window->HasGlyphList(character + k), c.queued) << int(c.language);
        m_window->RemovePoi(1);
        character += 3;
    }
}

TEST_F(PoiWindowTest, BestViewOfPoisAtOnePointLeavesTheCamera) {
    for (uint32_t id : {1u, 2u})
        m_window->AddPoi(id, 0, 0.0f, World(0.0, 0.1, 0.1), nullptr, nullptr);
    Nav().autoAction = kMotionNone;
    const Vector3D before = Eye();
    m_window->FlyToBestPoiView();
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_EQ((Eye() - before).Length(), 0.0);
    // Two POIs apart: the camera flies to look at their centre.
    m_window->AddPoi(3, 0, 0.0f, World(0.0, 0.1, 0.1002), nullptr, nullptr);
    // The longitudes 0.1 and 0.1002 now span about 1.3 km, so there is an extent to frame, with
    // its middle at 0.1001.
    m_window->FlyToBestPoiView();
    ASSERT_EQ(Nav().autoAction, kMotionFlight);
    EXPECT_NEAR(Nav().flight.target.y, 0.1, 1e-3);
    EXPECT_NEAR(Nav().flight.target.z, 0.1001, 1e-3);
}

} // namespace
} // namespace navtest
