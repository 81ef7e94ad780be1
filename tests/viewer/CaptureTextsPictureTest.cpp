// A profile and a panorama capture draw no texts: a screen text standing in
// front of the camera shows in a capture of the screen, and the profile and
// the panorama that look at the same place come out as they were before it.
//
// A screen text grows with its fade from nothing and hangs one text height
// below its point, so while it fades in it slides down over the picture:
// the pictures are taken once it has faded in fully, never after a time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/MathConstants.h"
#include "labels/Label.h"
#include "labels/ScreenSizedText.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"

namespace {

using kmt::Vector3D;

constexpr double R = CCoordSystem::kEarthRadius;
constexpr double kAltitude = 3000.0;

// Blue-green-red rows, bottom-up, copied out of the window's buffer.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;

    bool Valid() const { return !bgr.empty(); }
    std::array<int, 3> At(int x, int y) const {
        const uint8_t *p = &bgr[(size_t(y) * width + size_t(x)) * 3];
        return {p[2], p[1], p[0]};
    }
};

Picture Copy(const unsigned char *pixels, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    if (pixels)
        p.bgr.assign(pixels, pixels + size_t(width) * height * 3);
    return p;
}

// A pixel a glyph's stroke covers: grey to white where it was not before.
bool TurnedWhite(const std::array<int, 3> &before, const std::array<int, 3> &after) {
    return after != before && after[0] >= 128 && std::abs(after[0] - after[1]) <= 8 &&
           std::abs(after[0] - after[2]) <= 8;
}

// Pixels that differ by more than rounding between two pictures of one size.
int CountChanged(const Picture &before, const Picture &after) {
    int count = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const std::array<int, 3> a = before.At(x, y), b = after.At(x, y);
            count += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 6;
        }
    return count;
}

int CountTurnedWhite(const Picture &before, const Picture &after) {
    int count = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            count += TurnedWhite(before.At(x, y), after.At(x, y));
    return count;
}

// A label's green glyph pixels.
int CountNewlyGreen(const Picture &before, const Picture &after) {
    const auto green = [](const std::array<int, 3> &rgb) {
        return rgb[1] > 120 && rgb[0] < rgb[1] / 2 && rgb[2] < rgb[1] / 2;
    };
    int count = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            count += green(after.At(x, y)) && !green(before.At(x, y));
    return count;
}

class CaptureTextsPictureTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override {
        // The HUD (drawn into a screen capture only) would cover most of
        // this small window.
        g_renderSettings.showCompass = false;
        g_renderSettings.showLogo = false;
        g_renderSettings.showScaleBar = false;
        g_renderSettings.showCameraInfo = false;
        g_renderSettings.showHelpInfo = false;
        ASSERT_TRUE(m_viewer.Start(nullptr, kWidth, kHeight));
    }
    void TearDown() override {
        m_viewer.Stop();
        g_renderSettings = RenderSettings{};
    }

    CGLWindow &Window() { return *m_viewer.window; }

    Picture Screen() {
        int w = kWidth, h = kHeight;
        const unsigned char *pixels =
            TerrainViewer::instance().utils.CaptureScreen(m_viewer.hWnd, w, h);
        return Copy(pixels, w, h);
    }

    // Across a segment 2 km long from east to west below the eye, seen from
    // the eye's height looking north (the picture starts at the eye's level).
    Picture ProfileCapture() {
        int w = kWidth, h = kHeight;
        const unsigned char *pixels = TerrainViewer::instance().render.CaptureProfile(
            m_viewer.hWnd, 0.009, 0.0, 0.0, -0.009, 0.0, 0.0, kAltitude, 1.0, 1.0e5, w, h);
        return Copy(pixels, w, h);
    }
    // 30 degrees about north from the eye.
    Picture PanoramaCapture() {
        int w = 96, h = 0;
        const unsigned char *pixels = TerrainViewer::instance().render.CapturePanorama(
            m_viewer.hWnd, 0.0, 0.0, kAltitude, 0.0, 30.0, 30.0, 1.0, 1.0e5, w, h);
        return Copy(pixels, w, h);
    }

    void LookNorth() {
        ScopedLock navigation(&Window().NavigationLock());
        Window().Scene().SetEye(Vector3D(R + kAltitude, 0.0, 0.0));
        Window().Scene().tilt = kmt::math::kPi / 2.0;
        Window().Scene().heading = 0.0;
        Window().ResetCameraFrame();
        Window().ClampCameraAltitude();
    }

    // The pictures of one moment: the screen, the profile and the panorama.
    struct Captures {
        Picture screen, profile, panorama;
    };

    // 3000 m above (latitude 0, longitude 0), looking north along the ground,
    // the pictures before a text is added. Without a terrain store the bare
    // globe draws the same every frame.
    void LookNorthAndCapture(Captures &before) {
        LookNorth();
        ASSERT_TRUE(m_viewer.WaitForPasses(3));
        before.screen = Screen();
        before.profile = ProfileCapture();
        before.panorama = PanoramaCapture();
        ASSERT_TRUE(before.screen.Valid() && before.profile.Valid() && before.panorama.Valid());
    }

    // A profile and a panorama taken now come out as they were before.
    void ExpectProfileAndPanoramaAsBefore(const Captures &before) {
        const Picture profileAfter = ProfileCapture();
        const Picture panoramaAfter = PanoramaCapture();
        ASSERT_TRUE(profileAfter.Valid() && profileAfter.bgr.size() == before.profile.bgr.size());
        ASSERT_TRUE(panoramaAfter.Valid() &&
                    panoramaAfter.bgr.size() == before.panorama.bgr.size());
        EXPECT_EQ(0, CountChanged(before.profile, profileAfter)) << "profile";
        EXPECT_EQ(0, CountChanged(before.panorama, panoramaAfter)) << "panorama";
    }

    test::RunningViewer m_viewer;
};

TEST_F(CaptureTextsPictureTest, ScreenTextShowsInAScreenCaptureOnly) {
    Captures before;
    ASSERT_NO_FATAL_FAILURE(LookNorthAndCapture(before));

    // 1 km ahead and 250 m above the eye: in the sky of the view and of the
    // panorama's middle slice, and inside the profile's picture, which rises
    // 1500 m from the eye's level.
    const Vector3D place(R + kAltitude + 250.0, 0.0, 1000.0);
    Window().AddText(place, L"HH", 1.0e9f);
    // The view's own text object of the record, fully faded in.
    ASSERT_TRUE(test::WaitFor([&] {
        const std::vector<ScreenTextRecord> texts = Window().Scene().ScreenTexts();
        return !texts.empty() && !texts[0].textObjects.empty() &&
               texts[0].textObjects[0].text->GetFade() >= 1.0f;
    }));
    const Picture screenAfter = Screen();
    ASSERT_TRUE(screenAfter.Valid());
    EXPECT_GE(CountTurnedWhite(before.screen, screenAfter), 20) << "the text in the screen capture";
    ExpectProfileAndPanoramaAsBefore(before);
}

// The same with a label's text: green glyphs in the screen capture once the
// label has faded in (two screen captures a few frames apart alike), none
// in the profile or the panorama.
TEST_F(CaptureTextsPictureTest, LabelTextShowsInAScreenCaptureOnly) {
    Captures before;
    ASSERT_NO_FATAL_FAILURE(LookNorthAndCapture(before));

    _LabelStruct info;
    info.text = L"H";
    info.textColor = 0x00FF00;
    info.fontName = L"Arial";
    info.fontSize = 12;
    info.leaderMode = 0;
    // 1 km north of the point below the eye, 250 m above the eye.
    Label *label = ObjectManager::CreateLabel(m_viewer.hWnd, info, 0.0, 0.009, kAltitude + 250.0,
                                              HeightAbsolute, CInformationTree::GetRootID(),
                                              L"label");
    ASSERT_NE(nullptr, label);
    const std::string labelId = label->GetID();
    Picture screenAfter;
    ASSERT_TRUE(test::WaitFor([&] {
        if (!m_viewer.WaitForPasses(3))
            return false;
        Picture again = Screen();
        const bool settled = again.bgr == screenAfter.bgr &&
                             CountNewlyGreen(before.screen, again) > 0;
        screenAfter = std::move(again);
        return settled;
    }));
    EXPECT_GE(CountNewlyGreen(before.screen, screenAfter), 6) << "the label in the screen capture";
    ExpectProfileAndPanoramaAsBefore(before);
    CInformationTree::DeleteItem(m_viewer.hWnd, labelId);
}

} // namespace
