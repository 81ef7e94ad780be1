/*
 * Drives WindowCapture against a test window whose scene can draw a marker, and checks screen,
 * recorded route frame, panorama and profile captures by the BGR bytes they return. Width and
 * height go in and out through pointers, a null result means refusal, and BufferSize and
 * TileDrawCount show how the picture was made. Because a capture borrows the window's size, the
 * layout's viewports and the scene's camera, the tests also check that these come back afterwards.
 * Route frames need BeginRecordCapture before them and EndRecordCapture after.
 */
#include "viewer/WindowCapture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ViewTestSupport.h"
#include "core/FrameValues.h"
#include "viewer/CapturePixels.h"

using viewtest::TestCaptureWindow;

namespace {

// Holds the channels as int so that a comparison with a tolerance cannot wrap as bytes would.
struct Bgr {
    int b, g, r;
};

// Rows are packed without padding, three bytes a pixel, and y = 0 is the bottom row. In a 5000
// wide picture, pixel (2, 1006) starts at byte (1006 * 5000 + 2) * 3 = 15090006. Width must be the
// one the capture returned, or every row above the first is read askew.
Bgr PixelAt(const uint8_t *buffer, int32_t width, int32_t x, int32_t y) {
    const uint8_t *p = buffer + (size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

void ExpectBgrNear(const Bgr &p, int b, int g, int r, int tolerance) {
    EXPECT_NEAR(p.b, b, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.r, r, tolerance);
}

} // namespace

TEST(WindowCapture, SmallRequestRendersFourByFourAndResamples) {
    TestCaptureWindow window(800, 600);
    WindowCapture capture(window);
    int32_t w = 2, h = 2;
    const uint8_t *pixels = capture.CaptureScreen(&w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Two rows of two pixels at three bytes each: 12 bytes with no row alignment.
    EXPECT_EQ(capture.BufferSize(), 12u);
    EXPECT_EQ(capture.TileDrawCount(), 0u); // one pass, no tiles
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(pixels[i], 0) << i; // the black background of layout mode 0
    // The window's size fields and viewports come back after the capture.
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.layout.GetView(0).viewport[2], 800);
}

TEST(WindowCapture, MarkerAtBottomLeftStartsTheBuffer) {
    TestCaptureWindow window(64, 48);
    window.scene.drawMarker = true;
    WindowCapture capture(window);
    // The sizes cover the whole window, a part of it, and a size asked for with npot switched off.
    // All of them are multiples of 4.
    const struct {
        int32_t w, h;
        bool npot;
    } cases[] = {{64, 48, true}, {40, 24, true}, {60, 44, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " npot " << c.npot);
        window.npot = c.npot;
        int32_t w = c.w, h = c.h;
        const uint8_t *pixels = capture.CaptureScreen(&w, &h);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(capture.BufferSize(), BgrBytes(c.w, c.h));
        // A tolerance of 0 is deliberate: the marker has to arrive without any blending from a
        // resample. It covers pixels 0 and 1 of a row, so (1, 1) is red and (2, 0) is already
        // black.
        ExpectBgrNear(PixelAt(pixels, w, 0, 0), 0, 0, 255, 0);
        ExpectBgrNear(PixelAt(pixels, w, 1, 1), 0, 0, 255, 0);
        ExpectBgrNear(PixelAt(pixels, w, 2, 0), 0, 0, 0, 0);
        ExpectBgrNear(PixelAt(pixels, w, w - 1, h - 1), 0, 0, 0, 0);
    }
}

TEST(WindowCapture, LargeRequestIsTiledAndResampled) {
    TestCaptureWindow window(800, 600);
    window.scene.drawMarker = true;
    // Eight rendered pixels become about 13 in the output (8 * 5000 / 3000), wide enough to sample
    // inside the marker away from its blended edge.
    window.scene.markerSize = 8;
    WindowCapture capture(window);
    int32_t w = 5000, h = 5000;
    const uint8_t *pixels = capture.CaptureScreen(&w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(h, 5000);
    EXPECT_EQ(capture.BufferSize(), 75000000u);
    // 3000 x 3000 in 800 x 600 tiles: 3 whole columns and one of 600, 5 rows;
    // each tile drawn three times.
    EXPECT_EQ(capture.TileDrawCount(), 4u * 5u * 3u);
    EXPECT_FALSE(capture.Tiling().tiling);
    // Every tile carries the marker at its lower-left corner: the picture's
    // corner, and the second tile's corner at x = 800 of 3000 (1333 of 5000).
    ExpectBgrNear(PixelAt(pixels, w, 2, 2), 0, 0, 255, 2);
    ExpectBgrNear(PixelAt(pixels, w, 1336, 2), 0, 0, 255, 2);
    // Column 1320 falls at 792 of 3000: still in the first tile and far past that tile's own
    // marker, so it has to be black.
    ExpectBgrNear(PixelAt(pixels, w, 1320, 2), 0, 0, 0, 2);
    ExpectBgrNear(PixelAt(pixels, w, 2, 1006), 0, 0, 255, 2); // second row at y = 600
    // The last tile starts at 2400 in both directions and its marker sits at that corner, so the
    // picture's far corner stays background.
    ExpectBgrNear(PixelAt(pixels, w, 4999, 4999), 0, 0, 0, 0);
    EXPECT_EQ(window.scene.width, 800); // the scene's size copies come back
}

TEST(WindowCapture, RefusesWhatItCannotDraw) {
    TestCaptureWindow window(800, 600);
    WindowCapture capture(window);
    const struct {
        // Zero, a negative side, one past the output limit, and a side so large that multiplying
        // it out carelessly would overflow.
        int32_t w, h;
    } sizes[] = {{0, 10}, {10, -5}, {kCaptureMaxOutputSide + 1, 10}, {10, 1 << 30}};
    for (const auto &s : sizes) {
        int32_t w = s.w, h = s.h;
        EXPECT_EQ(capture.CaptureScreen(&w, &h), nullptr) << s.w << "x" << s.h;
        EXPECT_EQ(capture.BufferSize(), 0u);
    }
    // A panorama takes only the width from the caller and reports the height back, so h may start
    // at 0 here.
    int32_t w = 1 << 20, h = 0;
    EXPECT_EQ(capture.CapturePanorama({}, 0.0, 90.0, 30.0, 1.0, 1000.0, &w, &h), nullptr);
    // Very tall, narrow slices would ask for a picture beyond the limit.
    w = 2048;
    EXPECT_EQ(capture.CapturePanorama({}, 0.0, 10.0, 119.0, 1.0, 1000.0, &w, &h), nullptr);
    EXPECT_EQ(capture.BufferSize(), 0u);

    // Rounding a 3 x 3 window down to multiples of 4 leaves nothing to render into, so even a
    // valid 100 x 100 request is refused. Recording does not start either, and a route frame
    // without a started recording gives null.
    TestCaptureWindow tiny(3, 3);
    WindowCapture tinyCapture(tiny);
    w = 100, h = 100;
    EXPECT_EQ(tinyCapture.CaptureScreen(&w, &h), nullptr);
    tinyCapture.BeginRecordCapture(&w, &h);
    EXPECT_FALSE(tinyCapture.IsRecording());
    EXPECT_EQ(tinyCapture.CaptureRouteFrame(&w, &h), nullptr);
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}

TEST(WindowCapture, RouteFrameOfEmptyOrthographicSceneIsBackgroundBlue) {
    const struct {
        int32_t w, h;
        bool npot;
    } cases[] = {{100, 60, true}, {1000, 600, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " npot " << c.npot);
        // With the first case the window is 102 x 63, and both sides round down to give 100 x 60.
        TestCaptureWindow window(c.w + 2, c.h + 3); // rounded down to multiples of 4
        window.npot = c.npot;
        window.layout.SetLayoutMode(6);
        WindowCapture capture(window);
        int32_t w = 0, h = 0;
        capture.BeginRecordCapture(&w, &h);
        ASSERT_TRUE(capture.IsRecording());
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Recording keeps the window itself at the rounded size; only EndRecordCapture gives back
        // the odd one.
        EXPECT_EQ(window.width, c.w);
        const uint8_t *pixels = capture.CaptureRouteFrame(&w, &h);
        ASSERT_NE(pixels, nullptr);
        EXPECT_TRUE(window.suspended);
        // Only the first wrong pixel is described and the rest are counted, so a wholly wrong 1000
        // x 600 frame does not print 600000 failures. Byte 303 of a 100 wide frame is pixel 101,
        // reported as 1,1.
        int off = 0;
        for (size_t i = 0; i < BgrBytes(w, h); i += 3)
            if (std::abs(pixels[i] - 204) > 1 || std::abs(pixels[i + 1] - 135) > 1 ||
                std::abs(pixels[i + 2] - 89) > 1) {
                if (off == 0)
                    ADD_FAILURE() << "first off pixel " << i / 3 % w << "," << i / 3 / w << ": "
                                  << int(pixels[i]) << " " << int(pixels[i + 1]) << " "
                                  << int(pixels[i + 2]);
                ++off;
            }
        EXPECT_EQ(off, 0);
        capture.EndRecordCapture();
        EXPECT_FALSE(window.suspended);
        EXPECT_EQ(window.width, c.w + 2);
        EXPECT_EQ(window.height, c.h + 3);
        EXPECT_EQ(capture.CaptureRouteFrame(&w, &h), nullptr);
        platform::gl::HeadlessGLContext::ReleaseCurrent();
    }
}

TEST(WindowCapture, PanoramaSlicesTurnLeftToRight) {
    TestCaptureWindow window(800, 600);
    WindowCapture capture(window);
    // The 90 and 360 degree cases come to 10 degrees a slice, while 15 degrees still fits in a
    // single slice.
    const struct {
        double angle;
        int32_t slices;
    } cases[] = {{15.0, 1}, {90.0, 9}, {360.0, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees");
        // One capture object serves all the cases and its counters keep growing, so each case
        // compares differences.
        const uint32_t frameBefore = g_frameNumber();
        const uint32_t drawsBefore = capture.TileDrawCount();
        int32_t w = 720, h = 0;
        const uint8_t *pixels =
            capture.CapturePanorama({}, 0.0, c.angle, 20.0, 1.0, 1000.0, &w, &h);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, 720);
        EXPECT_GE(h, 4);
        EXPECT_EQ(h % 4, 0);
        EXPECT_EQ(capture.BufferSize(), BgrBytes(w, h));
        // Every slice advances the frame number three times: 90 degrees gives 9 slices and 27
        // frames.
        EXPECT_EQ(g_frameNumber() - frameBefore, uint32_t(3 * c.slices));
        // The number of tiles in a slice is left open; the remainder only demands that each slice
        // draw uses equally many.
        EXPECT_EQ((capture.TileDrawCount() - drawsBefore) % uint32_t(3 * c.slices), 0u);
        EXPECT_FALSE(capture.Tiling().panorama);
    }
    // The frame counter outlives this test's window, so it is set to a fixed value for whatever
    // runs next.
    g_frameNumber() = 1000;
}

TEST(WindowCapture, PanoramaDirectionsSweepWestToEast) {
    // Record the camera direction of every slice: the camera sits over
    // (lat 0, lon 0) with north along +z and east along +y.
    struct DirectionScene : viewtest::RecordingScene {
        // The direction is read right after the base class has drawn, while the slice's pose is
        // still set on the scene.
        void RenderViewFrame(bool *changed) override {
            RecordingScene::RenderViewFrame(changed);
            directions.push_back(pose.forward);
        }
        std::vector<kmt::Vector3D> directions;
    };
    TestCaptureWindow window(800, 600);
    DirectionScene scene;
    window.layout.Init(&scene, 0, 800, 600);
    // Hands the capture the recording scene instead of the window's own. `other` has to be set
    // before the capture runs, because Scene() dereferences it.
    struct SceneWindow : TestCaptureWindow {
        using TestCaptureWindow::TestCaptureWindow;
        ViewScene *other = nullptr;
        ViewScene &Scene() override { return *other; }
    } sceneWindow(800, 600);
    sceneWindow.other = &scene;
    sceneWindow.layout.Init(&scene, 0, 800, 600);
    sceneWindow.layout.SetClientSize(800, 600);
    WindowCapture capture(sceneWindow);
    int32_t w = 360, h = 0;
    ASSERT_NE(capture.CapturePanorama({}, 0.0, 90.0, 20.0, 1.0, 1000.0, &w, &h), nullptr);
    ASSERT_EQ(scene.directions.size(), 27u); // 9 slices, 3 draws each
    // The 90 degrees run from -45 to 45 in 10 degree slices, and a slice looks along its middle,
    // so the first points to -40 and the last to 40.
    const kmt::Vector3D first = scene.directions.front();
    const kmt::Vector3D last = scene.directions.back();
    EXPECT_NEAR(first.y, -std::sin(40.0 * M_PI / 180.0), 1e-6); // 40 degrees west of north
    EXPECT_NEAR(last.y, std::sin(40.0 * M_PI / 180.0), 1e-6);   // 40 degrees east
    // Steps by three to compare the first draw of each slice with the first draw of the slice
    // before it.
    for (size_t i = 3; i < scene.directions.size(); i += 3)
        EXPECT_GT(scene.directions[i].y, scene.directions[i - 3].y);
    // The camera axes come back after the capture.
    EXPECT_EQ(scene.pose.forward, viewtest::DownPose(3000.0, 1000.0).forward);
    g_frameNumber() = 1000;
}

TEST(WindowCapture, ProfileHasSkyAboveAndGroundGreyBelow) {
    TestCaptureWindow window(800, 600);
    WindowCapture capture(window);
    const double r = viewtest::kEarthRadius;
    // The two ends lie 1000 m apart along y, at the same distance from the centre of the earth.
    const kmt::Vector3D a(r, -500.0, 0.0), b(r, 500.0, 0.0);
    int32_t w = 102, h = 60; // 102 renders 100 and is resampled back
    const uint8_t *pixels = capture.CaptureProfile(a, b, 1000.0, 1.0, 5000.0, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 102);
    EXPECT_EQ(h, 60);
    // Row h - 1 is the top of the picture, where the same blue is expected as behind an empty
    // route frame.
    ExpectBgrNear(PixelAt(pixels, w, 50, h - 1), 204, 135, 89, 3);
    // Works out to 255 * 0.9 * 0.995 = 228.35, so 228 in all three channels.
    const int grey = int(std::lround(255 * 0.9 * (1.0 - 0.000005 * 1000.0)));
    ExpectBgrNear(PixelAt(pixels, w, 50, 0), grey, grey, grey, 4);
    EXPECT_FALSE(capture.Tiling().profile);
}
