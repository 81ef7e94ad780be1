#include "viewer/CGLWindow.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "ViewerCity.h"
#include "ViewerTestSupport.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "support/DDSFixture.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "scene/CGroup.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ScenePassPlan.h"
#include "viewer/TerrainViewer.h"
#include "viewer/TerrainViewer_Camera.h"
#include "viewer/TerrainViewer_Utils.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

struct Picture;

// A viewer on an off-screen window whose frames a test can hook: each hook
// runs on the render thread after a pass, with the render context current.
class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EventRecorder::Install();
        // The HUD would cover most of this small window; these tests read
        // the pixels of the bare frame. The compass fades with the time since
        // the last HUD activity, so two captures a moment apart would differ.
        g_renderSettings.showCompass = false;
        g_renderSettings.showLogo = false;
        g_renderSettings.showScaleBar = false;
        g_renderSettings.showCameraInfo = false;
        g_renderSettings.showHelpInfo = false;
        m_hWnd = test::MakeOffScreenWindow(64, 48);
        ASSERT_EQ(0, TerrainViewer::instance().entry(m_hWnd));
        m_window = WindowRegistry::Find(m_hWnd);
        ASSERT_NE(nullptr, m_window);
    }
    void TearDown() override {
        test::EventRecorder::SetOnPass(nullptr);
        if (m_hWnd) {
            TerrainViewer::instance().leave(m_hWnd);
            platform::DestroyHostWindow(m_hWnd);
        }
        g_renderSettings = RenderSettings{};
    }
    // Runs work once on the render thread after the next pass.
    template <typename F> auto AfterNextPass(F work) {
        using Result = decltype(work());
        auto promise = std::make_shared<std::promise<Result>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        test::EventRecorder::SetOnPass([=] {
            if (!done->exchange(true)) {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            }
        });
        auto future = promise->get_future();
        future.wait();
        test::EventRecorder::SetOnPass(nullptr);
        return future.get();
    }
    // Puts the camera at a pose between two frames (on the render thread).
    using Triple = std::array<double, 3>;
    void PlaceCameraAfterNextPass(const Triple &eye, const Triple &forward, const Triple &up,
                                  const Triple &right) {
        AfterNextPass([=, this] {
            CScene &scene = m_window->Scene();
            for (int i = 0; i < 3; ++i) {
                scene.eye[i] = eye[i];
                scene.forward[i] = forward[i];
                scene.up[i] = up[i];
                scene.right[i] = right[i];
            }
            m_window->MarkCameraChanged();
        });
    }
    void WaitPasses(int count) {
        const int target = test::EventRecorder::passes + count;
        ASSERT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= target; }));
    }

    // A point on the ray through a pixel of view 0 (GL window coordinates),
    // within the clip range and the horizon.
    kmt::Vector3D PointAtPixel(int x, int y, double distance = 1.5e7) {
        return AfterNextPass([this, x, y, distance] {
            const RenderView &view = m_window->Views().GetView(0);
            kmt::Vector3D far;
            EXPECT_TRUE(view.UnProject(x, y, far));
            kmt::Vector3D direction = far - view.pose.eye;
            direction.Normalize();
            return view.pose.eye + direction * distance;
        });
    }
    // The window's own frame as the render thread left it, every view of
    // its layout in place (a capture draws one view over the picture).
    Picture FramePicture();

    // Layout mode 2: two views of 32 x 48 side by side, both showing the
    // one camera.
    static constexpr int kHalf = 32;
    void SplitIntoTwoViews() {
        TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 2);
        WaitPasses(3);
    }
    // What a pixel of the frame must show, and in how many pixels of each
    // view.
    struct Sought {
        std::function<bool(const Picture &, int x, int y)> shows;
        int minimum;
    };
    // The frames' pixels counted per sought thing and per view, frame after
    // frame until every view has the minimum of each (five seconds at most);
    // the last frame's counts, [thing][view].
    std::vector<std::array<int, 2>> CountInBothViews(const std::vector<Sought> &sought);

    HWND m_hWnd = nullptr;
    CGLWindow *m_window = nullptr;
};

uint32_t ReadPixelRGBA() {
    uint8_t p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A capture's pixels (BGR rows from the bottom up, as GL reads them).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;

    static Picture Capture(HWND hWnd, int width, int height) {
        Picture p;
        p.width = width;
        p.height = height;
        const unsigned char *pixels =
            TerrainViewer::instance().utils.CaptureScreen(hWnd, p.width, p.height);
        if (pixels)
            p.bgr.assign(pixels, pixels + size_t(p.width) * p.height * 3);
        return p;
    }
    bool Valid() const { return !bgr.empty(); }
    // Red, green and blue of the pixel at (x, y), y from the bottom.
    std::array<int, 3> At(int x, int y) const {
        const uint8_t *p = &bgr[(size_t(y) * width + size_t(x)) * 3];
        return {p[2], p[1], p[0]};
    }
};

bool Near(const std::array<int, 3> &rgb, int r, int g, int b, int tolerance) {
    return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance &&
           std::abs(rgb[2] - b) <= tolerance;
}

// The sky sphere's colour: the bare globe as seen from space.
bool IsSkySphere(const std::array<int, 3> &rgb) {
    return Near(rgb, 150, 169, 187, 3);
}

// The picture once two in a row agree (the globe's tiles arrive over the
// first frames and change its edge meanwhile).
Picture SteadyPicture(const std::function<Picture()> &take) {
    Picture before = take();
    for (int i = 0; i < 100; ++i) {
        Picture again = take();
        const bool steady = again.bgr == before.bgr;
        before = std::move(again);
        if (steady)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return before;
}

// Dark space turned light grey to white: the smoothed strokes of glyphs.
bool Whitened(const std::array<int, 3> &before, const std::array<int, 3> &after) {
    return Near(before, 0, 0, 0, 40) && after[0] >= 128 && Near(after, after[0], after[0], after[0], 8);
}

// A pixel a glyph's stroke covers: grey to white where it was not before.
bool TurnedWhite(const std::array<int, 3> &before, const std::array<int, 3> &after) {
    return after != before && after[0] >= 128 && Near(after, after[0], after[0], after[0], 8);
}

// The red of a tag icon.
bool IsRed(const std::array<int, 3> &rgb) {
    return rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60;
}

Picture RenderFrameTest::FramePicture() {
    return AfterNextPass([] {
        Picture p;
        p.width = 64;
        p.height = 48;
        p.bgr.resize(size_t(p.width) * p.height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, p.width, p.height, GL_BGR, GL_UNSIGNED_BYTE, p.bgr.data());
        return p;
    });
}

std::vector<std::array<int, 2>>
RenderFrameTest::CountInBothViews(const std::vector<Sought> &sought) {
    std::vector<std::array<int, 2>> counts(sought.size(), {0, 0});
    const auto found = [&] {
        for (size_t i = 0; i < sought.size(); ++i)
            if (counts[i][0] < sought[i].minimum || counts[i][1] < sought[i].minimum)
                return false;
        return true;
    };
    for (int i = 0; i < 100 && !found(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Picture frame = FramePicture();
        EXPECT_TRUE(frame.Valid());
        for (size_t s = 0; s < sought.size(); ++s) {
            counts[s] = {0, 0};
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x)
                    if (sought[s].shows(frame, x, y))
                        ++counts[s][x < kHalf ? 0 : 1];
        }
    }
    return counts;
}

} // namespace

TEST_F(RenderFrameTest, LogsGLErrorsButNotInvalidEnum) {
    const std::wstring record = L"detected OpenGL error: 'invalid value'.";
    test::MainLogCursor valueCursor;
    AfterNextPass([] { glLineWidth(-1.0f); }); // left in the context for the next frame
    WaitPasses(2);
    EXPECT_EQ(1u, test::CountOccurrences(valueCursor.NewText(), record));

    test::MainLogCursor enumCursor;
    AfterNextPass([] { glEnable(0x7FFF); });
    WaitPasses(2);
    EXPECT_EQ(0u, test::CountOccurrences(enumCursor.NewText(), L"detected OpenGL error"));
}

TEST_F(RenderFrameTest, QueuedWideCharactersGetOneListEach) {
    m_window->QueueGlyphs(L"\u4E2D\u6587\u4E2D");
    m_window->QueueGlyphs(L"\u4E2D\u6587\u4E2D");
    EXPECT_TRUE(m_window->HasGlyphList(0x4E2D));
    EXPECT_TRUE(m_window->HasGlyphList(0x6587));
    WaitPasses(2);
    const bool built = AfterNextPass(
        [] { return test::GlyphListLitPixels(0x4E2D) > 10 && test::GlyphListLitPixels(0x6587) > 10; });
    EXPECT_TRUE(built);
    EXPECT_FALSE(m_window->HasPendingGlyphs());
    EXPECT_TRUE(m_window->HasGlyphList(0x4E2D));
    EXPECT_TRUE(m_window->HasGlyphList(0x6587));
}

TEST_F(RenderFrameTest, FrameNumberGrowsByOnePerFrame) {
    std::mutex mutex;
    std::vector<uint32_t> seen;
    test::EventRecorder::SetOnPass([&] {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(g_frameNumber());
    });
    WaitPasses(6);
    test::EventRecorder::SetOnPass(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(seen.size(), 5u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i - 1] + 1, seen[i]);
    EXPECT_GT(seen.front(), 1000u); // counted from 1000 at load
}

TEST_F(RenderFrameTest, SuspendedSceneIsNeitherClearedNorDrawnButFramesGoOn) {
    // Paint the surface green and suspend the scene part.
    test::MainLogCursor cursor;
    AfterNextPass([this] {
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SetCurrentView(nullptr);
        m_window->SetSceneSuspended(true);
        glLineWidth(-1.0f);
    });
    WaitPasses(1);
    const auto suspended =
        AfterNextPass([] { return std::make_pair(ReadPixelRGBA(), g_currentView() == nullptr); });
    EXPECT_EQ(0x00FF00FFu, suspended.first) << "no clear while suspended";
    EXPECT_TRUE(suspended.second) << "no view applied while suspended";
    // The error check of a suspended frame still runs.
    EXPECT_EQ(1u,
              test::CountOccurrences(cursor.NewText(), L"detected OpenGL error: 'invalid value'."));

    m_window->SetSceneSuspended(false);
    WaitPasses(1);
    const auto resumed =
        AfterNextPass([] { return std::make_pair(ReadPixelRGBA(), g_currentView() != nullptr); });
    // Resumed frames clear and draw again (space or a star: never the green).
    EXPECT_NE(0x00FF00FFu, resumed.first);
    EXPECT_TRUE(resumed.second);
}

TEST_F(RenderFrameTest, SunOfModeTwoAtTheNorthPoleLightsAlongZ) {
    g_renderSettings.sunMode = 2;
    g_renderSettings.sunLatitude = 90.0;
    g_renderSettings.sunLongitude = 45.0;
    WaitPasses(1);
    const auto position = AfterNextPass([] {
        std::array<GLfloat, 4> p{};
        glGetLightfv(GL_LIGHT0, GL_POSITION, p.data());
        return p;
    });
    EXPECT_NEAR(0.0f, position[0], 1e-6f);
    EXPECT_NEAR(0.0f, position[1], 1e-6f);
    EXPECT_NEAR(1.0f, position[2], 1e-6f);
    EXPECT_EQ(0.0f, position[3]);
    // The render thread writes the scene's sun direction every frame.
    const double sunZ = AfterNextPass([this] { return m_window->Scene().sunDirection[2]; });
    EXPECT_NEAR(1.0, sunZ, 1e-9);
    const GLboolean lighting = AfterNextPass([] { return glIsEnabled(GL_LIGHTING); });
    EXPECT_EQ(GL_FALSE, lighting);
}

TEST_F(RenderFrameTest, LayoutModeSixDrawsNoBackgroundPasses) {
    // The stars of the background pass once painted over mode 6's own
    // clear colour.
    const RenderView view;
    // The render thread writes the scene's frame state under the GL lock.
    const auto layoutMode6 = [&] {
        ScopedLock frame(&m_window->GLLock());
        return m_window->Scene().FrameConditions(view).layoutMode6;
    };
    EXPECT_FALSE(layoutMode6());
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 6);
    EXPECT_TRUE(layoutMode6());
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 0);
}

TEST_F(RenderFrameTest, ALookAtWithANonFiniteValueIsRefusedAndTheCameraKept) {
    auto &camera = TerrainViewer::instance().camera;
    double before[5] = {};
    ASSERT_TRUE(camera.GetCameraSphere(m_hWnd, before[0], before[1], before[2], before[3],
                                         before[4]));
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[][6] = {{nan, 0, 0, 50, 0, 0}, {0, nan, 0, 50, 0, 0},
                               {0, 0, inf, 50, 0, 0}, {0, 0, 0, nan, 0, 0},
                               {0, 0, 0, 50, -inf, 0}, {0, 0, 0, 50, 0, nan}};
    for (const auto &c : cases)
        EXPECT_FALSE(camera.SetLookAtSphere(m_hWnd, c[0], c[1], c[2], c[3], c[4], c[5]));
    WaitPasses(2);
    double after[5] = {};
    ASSERT_TRUE(
        camera.GetCameraSphere(m_hWnd, after[0], after[1], after[2], after[3], after[4]));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(before[i], after[i]) << i;
}

TEST_F(RenderFrameTest, CaptureScreenOfTheRunningWindowShowsTheBackground) {
    int w = 64, h = 48;
    const unsigned char *pixels = TerrainViewer::instance().utils.CaptureScreen(m_hWnd, w, h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(64, w);
    EXPECT_EQ(48, h);
    // The globe fills the middle of the picture; space is black around it.
    const int centre = ((h / 2) * w + w / 2) * 3;
    EXPECT_GT(pixels[centre] + pixels[centre + 1] + pixels[centre + 2], 60);
    // Layout mode 6 draws over its blue background; a 5000 x 5000 request is
    // tiled at the window size and comes back at the requested size.
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 6);
    w = 200, h = 100;
    pixels = TerrainViewer::instance().utils.CaptureScreen(m_hWnd, w, h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(200, w);
    EXPECT_NEAR(204, pixels[0], 1);
    EXPECT_NEAR(135, pixels[1], 1);
    EXPECT_NEAR(89, pixels[2], 1);
    // A window that is not the current viewer gets nothing.
    HWND other = test::MakeOffScreenWindow(32, 32);
    EXPECT_EQ(nullptr, TerrainViewer::instance().utils.CaptureScreen(other, w, h));
    platform::DestroyHostWindow(other);
    WaitPasses(2); // the render thread carries on after the captures
}

// A capture larger than the window is drawn tile by tile. The sky passes
// take each tile's share of their own projections, as the scene does, so the
// picture shows one globe and one star field over its whole size, not one
// per tile.
TEST_F(RenderFrameTest, TiledCaptureDrawsTheSkyOnceOverThePicture) {
    const Picture window = Picture::Capture(m_hWnd, 64, 48);
    const Picture tiled = Picture::Capture(m_hWnd, 128, 96); // 2 x 2 tiles
    ASSERT_TRUE(window.Valid());
    ASSERT_TRUE(tiled.Valid());
    // The start camera looks at the earth's centre: the globe in the middle
    // (white where the terrain's first tiles wait for their images).
    const auto isGlobe = [](const std::array<int, 3> &rgb) {
        return IsSkySphere(rgb) || Near(rgb, 255, 255, 255, 0);
    };
    EXPECT_TRUE(isGlobe(window.At(32, 24)));
    EXPECT_TRUE(isGlobe(tiled.At(64, 48)));
    // The middles of the tiles lie in space, well outside the globe.
    for (const auto &[x, y] : {std::pair{32, 24}, {96, 24}, {32, 72}, {96, 72}})
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                EXPECT_FALSE(IsSkySphere(tiled.At(x + dx, y + dy)))
                    << "the globe again at " << x + dx << ", " << y + dy;
    // The stars of the window spread over the four times larger picture:
    // about as many as the window shows, not one field per tile.
    const auto stars = [](const Picture &p) {
        int count = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double dx = x - p.width / 2.0, dy = y - p.height / 2.0;
                const std::array<int, 3> rgb = p.At(x, y);
                if (dx * dx + dy * dy > p.height * p.height / 4.0 && rgb[0] + rgb[1] + rgb[2] > 150)
                    ++count;
            }
        return count;
    };
    const int windowStars = stars(window);
    ASSERT_GT(windowStars, 20);
    EXPECT_LT(stars(tiled), 2 * windowStars);
}

// Near the ground the classic sky is a gradient band laid over the screen;
// a tiled capture lays it over the whole picture, not over every tile.
TEST_F(RenderFrameTest, TiledCaptureLaysTheSkyBandOverThePicture) {
    // 3000 m above (lat 0, lon 0), looking north along the ground.
    PlaceCameraAfterNextPass({6378137.0 + 3000.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0},
                             {0.0, 1.0, 0.0});
    WaitPasses(3);
    const Picture window = Picture::Capture(m_hWnd, 64, 48);
    const Picture tiled = Picture::Capture(m_hWnd, 128, 96); // 2 x 2 tiles
    ASSERT_TRUE(window.Valid());
    ASSERT_TRUE(tiled.Valid());
    EXPECT_TRUE(Near(window.At(32, 46), 89, 135, 204, 8)) << "the band's sky colour on top";
    // Row by row the picture shows what the window shows at half the size.
    for (int row = 4; row < 96; row += 8) {
        const std::array<int, 3> picture = tiled.At(64, row), small = window.At(32, row / 2);
        EXPECT_TRUE(Near(picture, small[0], small[1], small[2], 10))
            << "row " << row << ": " << picture[0] << " " << picture[1] << " " << picture[2]
            << " against " << small[0] << " " << small[1] << " " << small[2];
    }
}

// A text placed at a world position is drawn at a constant size from the
// point where that position falls on the screen, fading in to white: to the
// right of the point and below it. The point lies in space beside the globe,
// where only the fixed stars are drawn.
TEST_F(RenderFrameTest, ScreenTextIsDrawnAtItsProjectedPosition) {
    constexpr int kX = 4, kY = 44; // GL window coordinates, y up
    const kmt::Vector3D position = PointAtPixel(kX, kY);
    // The globe's tiles arrive over the first frames and change its edge
    // near the text: the picture without the text is taken once it is steady.
    const Picture before = SteadyPicture([this] { return Picture::Capture(m_hWnd, 64, 48); });
    ASSERT_TRUE(before.Valid());
    m_window->AddText(position, L"HH", 1.0e9f);
    // Dark space turned light grey to white (the glyphs' smoothed strokes);
    // a lit pixel turning into another colour is the globe's limb still
    // settling (slow runs bring tiles in late).
    int brightest = 0;
    auto whitened = [&](const Picture &after, int x, int y) {
        const std::array<int, 3> is = after.At(x, y);
        if (!Whitened(before.At(x, y), is))
            return false;
        brightest = std::max(brightest, is[0]);
        return true;
    };
    int inText = 0, leftOfPoint = 0;
    for (int i = 0; i < 100 && (inText < 20 || brightest < 240); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Picture after = Picture::Capture(m_hWnd, 64, 48);
        ASSERT_TRUE(after.Valid());
        inText = leftOfPoint = brightest = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                if (whitened(after, x, y))
                    ++(x >= kX - 1 && y <= kY ? inText : leftOfPoint);
    }
    EXPECT_GE(inText, 20);
    EXPECT_GE(brightest, 240);
    EXPECT_EQ(0, leftOfPoint);
}

// Every view of a layout lays out and draws its own texts: a screen text
// shows in both halves of the split layout. Layout mode 6 draws no texts.
TEST_F(RenderFrameTest, ScreenTextShowsInBothViewsOfASplitLayoutButNotInModeSix) {
    constexpr int kX = 4, kY = 44; // GL coordinates of the left view, y up
    SplitIntoTwoViews();
    // Both views show the one camera: a point at a pixel of the left view
    // lies at the same pixel of the right one (the text hangs below it,
    // over the globe).
    const kmt::Vector3D position = PointAtPixel(kX, kY);
    const auto frame = [this] { return FramePicture(); };
    const Picture before = SteadyPicture(frame);
    ASSERT_TRUE(before.Valid());
    m_window->AddText(position, L"H", 1.0e9f);
    const auto text = [&](const Picture &after, int x, int y) {
        return TurnedWhite(before.At(x, y), after.At(x, y));
    };
    const std::array<int, 2> lit = CountInBothViews({{text, 8}})[0];
    EXPECT_GE(lit[0], 8) << "left view";
    EXPECT_GE(lit[1], 8) << "right view";

    // Mode 6: the same picture with the text as without it.
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 6);
    WaitPasses(3);
    const Picture withText = SteadyPicture(frame);
    AfterNextPass([this] { m_window->RemoveAllText(); });
    WaitPasses(3);
    const Picture withoutText = SteadyPicture(frame);
    ASSERT_TRUE(withText.Valid() && withoutText.Valid());
    EXPECT_TRUE(withText.bgr == withoutText.bgr);
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 0);
}

// Every view of a layout draws the POIs: a red tag icon standing on a point
// in front of the globe shows in both halves of the split layout.
TEST_F(RenderFrameTest, PoiShowsInBothViewsOfASplitLayout) {
    SplitIntoTwoViews();
    AfterNextPass([this] { m_window->Scene().tagImages[1] = test::SolidDDS(255, 0, 0); });
    // Halfway from the eye to the globe, below the middle of the left view
    // (and of the right one: both show the one camera).
    const double toGlobe = AfterNextPass([this] {
        return m_window->Views().GetView(0).pose.eye.Length() - CCoordSystem::kEarthRadius;
    });
    const kmt::Vector3D position = PointAtPixel(16, 12, toGlobe / 2.0);
    const auto frame = [this] { return FramePicture(); };
    const Picture before = SteadyPicture(frame);
    ASSERT_TRUE(before.Valid());
    m_window->AddPoiEx(7, 1, 1.0e9f, position, nullptr, nullptr, 0.5f, nullptr);
    const auto newlyRed = [&](const Picture &after, int x, int y) {
        return IsRed(after.At(x, y)) && !IsRed(before.At(x, y));
    };
    const std::array<int, 2> red = CountInBothViews({{newlyRed, 20}})[0];
    EXPECT_GE(red[0], 20) << "left view";
    EXPECT_GE(red[1], 20) << "right view";
    m_window->RemoveAllPoi();
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 0);
}

// The running viewer over a city layer of one roof 1 km square, 50 m above
// the ground, seen from 1.2 km above it: the roof fills the window.
class RenderFrameCityTest : public RenderFrameTest {
protected:
    void SetUp() override {
        RenderFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(m_city.Build(test::SceneStore::kCity, CitySquares()));
        m_layer = m_city.ShowIn(m_hWnd);
        ASSERT_NE(nullptr, m_layer);
        const auto [latitude, longitude] = m_city.CentreDegrees();
        test::LookStraightDown(*m_window, 1250.0, latitude, longitude);
    }
    void TearDown() override {
        if (m_layer)
            CInformationTree::DeleteItem(m_hWnd, m_layer->GetID());
        RenderFrameTest::TearDown();
        TerrainViewer::instance().setKelvoran(m_hWnd, nullptr);
    }

    // The one roof 1 km square of the city, 50 m above the ground.
    virtual std::vector<test::ViewerCity::Square> CitySquares() const {
        return {test::ViewerCity::Square{}};
    }
    // The roof's magenta, lit or not.
    static bool IsRoof(const std::array<int, 3> &rgb) {
        return rgb[0] > 80 && rgb[2] > 80 && std::abs(rgb[0] - rgb[2]) < 40 && rgb[1] < rgb[0] / 3;
    }

    test::ViewerCity m_city;
    CSceneLayer *m_layer = nullptr;
};

// One frame with a scene-layer entity, a text, a POI and a label in view
// draws all four in each view of a split layout: the entity's roof (its
// model paged in from the store), white glyphs over it, the red tag icon and
// the label's green glyph.
TEST_F(RenderFrameCityTest, TextPoiLabelAndSceneEntityShowInBothViewsOfASplitLayout) {
    SplitIntoTwoViews();
    const auto roof = [](const Picture &frame, int x, int y) { return IsRoof(frame.At(x, y)); };
    // Half of each view once the pages and the model are in and faded in.
    const std::array<int, 2> shown = CountInBothViews({{roof, 32 * 48 / 2}})[0];
    ASSERT_GE(shown[0], 32 * 48 / 2) << "left view";
    ASSERT_GE(shown[1], 32 * 48 / 2) << "right view";

    AfterNextPass([this] { m_window->Scene().tagImages[1] = test::SolidDDS(255, 0, 0); });
    const auto frame = [this] { return FramePicture(); };
    const Picture before = SteadyPicture(frame);
    ASSERT_TRUE(before.Valid());
    // Both 600 m from the eye, over the roof: the text hangs below a point
    // near the top left of each view, the icon stands near the bottom.
    m_window->AddText(PointAtPixel(4, 44, 600.0), L"H", 1.0e9f);
    m_window->AddPoiEx(7, 1, 1.0e9f, PointAtPixel(16, 10, 600.0), nullptr, nullptr, 0.5f, nullptr);
    const auto text = [&](const Picture &after, int x, int y) {
        return TurnedWhite(before.At(x, y), after.At(x, y));
    };
    const auto newlyRed = [&](const Picture &after, int x, int y) {
        return IsRed(after.At(x, y)) && !IsRed(before.At(x, y));
    };
    // A green label at the middle of the views, 600 m below the eye.
    _LabelStruct info;
    info.text = L"H";
    info.textColor = 0x00FF00;
    info.fontName = L"Arial";
    info.fontSize = 12;
    info.leaderMode = 0;
    const auto [latitude, longitude] = m_city.CentreDegrees();
    Label *label = ObjectManager::CreateLabel(m_hWnd, info, longitude, latitude, 650.0,
                                              HeightAbsolute, CInformationTree::GetRootID(),
                                              L"label");
    ASSERT_NE(nullptr, label);
    const std::string labelId = label->GetID();
    const auto isGreen = [](const std::array<int, 3> &rgb) {
        return rgb[1] > 120 && rgb[0] < rgb[1] / 2 && rgb[2] < rgb[1] / 2;
    };
    const auto newlyGreen = [&](const Picture &after, int x, int y) {
        return isGreen(after.At(x, y)) && !isGreen(before.At(x, y));
    };
    const std::vector<Sought> sought = {
        {text, 8}, {newlyRed, 20}, {roof, 32 * 48 / 4}, {newlyGreen, 6}};
    const std::vector<std::array<int, 2>> counts = CountInBothViews(sought);
    CInformationTree::DeleteItem(m_hWnd, labelId);
    const char *const names[] = {"text", "POI", "entity", "label"};
    for (size_t i = 0; i < sought.size(); ++i) {
        EXPECT_GE(counts[i][0], sought[i].minimum) << names[i] << ", left view";
        EXPECT_GE(counts[i][1], sought[i].minimum) << names[i] << ", right view";
    }
    m_window->RemoveAllPoi();
    m_window->RemoveAllText();
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 0);
}

// A city of one white roof 60 m square, 10 m above the ground; its entity's
// sphere (45 m) reaches past the roof's corners.
class RenderFrameInsetTest : public RenderFrameCityTest {
protected:
    std::vector<test::ViewerCity::Square> CitySquares() const override {
        return {{.half = 30.0, .height = 10.0, .rgba = {255, 255, 255, 255}}};
    }
    // The inset of layout 5: the window's bottom-left 40 % by 50 %.
    static constexpr int kInsetWidth = 25, kInsetHeight = 24;
    static bool IsGreen(const std::array<int, 3> &rgb) {
        return rgb[1] > 40 && rgb[0] < rgb[1] / 3 && rgb[2] < rgb[1] / 3;
    }
    // The inset's green pixels, frame after frame until at least `minimum`
    // show (five seconds at most), or in a steady frame when `minimum` is 0.
    int GreenInInset(int minimum, Picture &frame) {
        int green = 0;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            frame = minimum == 0 ? SteadyPicture([this] { return FramePicture(); })
                                 : FramePicture();
            green = 0;
            for (int y = 0; y < kInsetHeight; ++y)
                for (int x = 0; x < kInsetWidth; ++x)
                    green += IsGreen(frame.At(x, y)) ? 1 : 0;
            if (minimum == 0 || green >= minimum)
                break;
        }
        return green;
    }
};

// The inset of layout 5 shows a proxied entity whole in the proxy's colour,
// framed by the entity's sphere: the 60 m roof covers the middle of the
// inset but not its corners (the 90 m sphere spans the inset's height),
// also once the main camera looks elsewhere and no cull files the entity. A
// proxy whose mask shares no bit with the inset's shows nothing there.
TEST_F(RenderFrameInsetTest, TheInsetShowsAProxiedEntityWholeInTheProxysColour) {
    // 140 m above the roof, which spans about half the main view; the
    // main view's cull pages the model in, and the entity fades in.
    const auto [latitude, longitude] = m_city.CentreDegrees();
    test::LookStraightDown(*m_window, 150.0, latitude, longitude);
    ASSERT_EQ(1u, m_city.EntityIds().size());
    const MyGUID id = m_city.EntityIds()[0];
    ASSERT_TRUE(test::WaitFor([&] {
        return AfterNextPass([&] {
            CSceneEntity *entity = m_layer->GetEntity(id);
            return entity && entity->getModel() && entity->GetLoadTime() == 0;
        });
    }));
    CEntityProxy *proxy = m_layer->GetEntityProxy(id);
    ASSERT_NE(nullptr, proxy);
    ASSERT_NE(nullptr, proxy->GetEntity());
    proxy->SetColor(0xFF00FF00u); // green, opaque (bytes R, G, B, A from the low end)
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 5);

    struct Case {
        const char *name;
        double mainNorth; // degrees of latitude the main camera moves north
        uint8_t mask;
        bool shown;     // in the inset
        bool mainShows; // in the main view
    };
    const Case cases[] = {
        {"in the main view too", 0.0, 255, true, true},
        {"out of the main view", 0.02, 255, true, false},
        {"mask sharing no bit with the inset's", 0.0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::LookStraightDown(*m_window, 150.0, latitude + c.mainNorth, longitude);
        proxy->SetVisibleMask(c.mask);
        TerrainViewer::instance().render.ClearSubView(m_hWnd);
        ASSERT_TRUE(TerrainViewer::instance().render.AddToSubView(m_hWnd, proxy->GetID()));
        WaitPasses(3);
        Picture frame;
        if (!c.shown) {
            EXPECT_EQ(0, GreenInInset(0, frame));
            continue;
        }
        // The roof spans about 60 / 90 of the inset's 24 rows, and as
        // many columns: some 16 by 16 pixels; the sphere's disc would cover
        // about 450.
        const int green = GreenInInset(150, frame);
        EXPECT_GE(green, 150);
        EXPECT_LE(green, 350);
        EXPECT_TRUE(IsGreen(frame.At(kInsetWidth / 2, kInsetHeight / 2)));
        for (auto [x, y] : {std::pair{2, 2}, std::pair{kInsetWidth - 3, kInsetHeight - 3}})
            EXPECT_TRUE(Near(frame.At(x, y), 0, 0, 0, 8)) << "corner " << x << ", " << y;
        int mainGreen = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (x >= kInsetWidth || y >= kInsetHeight)
                    mainGreen += IsGreen(frame.At(x, y)) ? 1 : 0;
        EXPECT_EQ(c.mainShows, mainGreen > 0) << mainGreen;
    }
    TerrainViewer::instance().render.ClearSubView(m_hWnd);
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 0);
}

// With the eye 10 m under the ground the frame draws no sky and no opaque
// terrain: the underground grid is the background, and the terrain is drawn
// see-through after the scene's objects.
TEST_F(RenderFrameTest, EyeUnderTheGroundSeesTheGridAsBackground) {
    struct UndergroundAllowed {
        UndergroundAllowed() { TerrainViewer_Camera::m_bSupportUnderGround = true; }
        ~UndergroundAllowed() { TerrainViewer_Camera::m_bSupportUnderGround = false; }
    } allowed;
    std::mutex mutex;
    std::vector<std::vector<ScenePass>> frames;
    const auto setRecorder = [&](std::function<void(const std::vector<ScenePass> &)> recorder) {
        ScopedLock lock(&m_window->GLLock()); // the frames call it under the GL lock
        m_window->Scene().m_passRecorder = std::move(recorder);
    };
    const std::thread::id host = std::this_thread::get_id();
    setRecorder([&](const std::vector<ScenePass> &passes) {
        if (std::this_thread::get_id() == host)
            return; // a capture's frame
        std::lock_guard guard(mutex);
        frames.push_back(passes);
    });
    // Above (lat 0, lon 0) looking down, north up, east to the right.
    PlaceCameraAfterNextPass({6378137.0 - 10.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0},
                             {0.0, 1.0, 0.0});
    WaitPasses(3);
    EXPECT_LT(m_window->Scene().heightAboveGround, 0.0);
    const Picture picture = Picture::Capture(m_hWnd, 64, 48);
    setRecorder(nullptr);
    ASSERT_TRUE(picture.Valid());

    std::vector<ScenePass> last;
    {
        std::lock_guard guard(mutex);
        ASSERT_FALSE(frames.empty());
        last = frames.back();
    }
    const auto position = [&](ScenePass pass) {
        return std::find(last.begin(), last.end(), pass) - last.begin();
    };
    for (ScenePass pass : {ScenePass::Stars, ScenePass::Sky, ScenePass::SkySphere,
                           ScenePass::SkyBand, ScenePass::Terrain, ScenePass::HorizonGlow,
                           ScenePass::HorizonCone})
        EXPECT_EQ(last.end(), std::find(last.begin(), last.end(), pass)) << int(pass);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(ScenePass::Underground, last.front()) << "the grid is the background";
    EXPECT_LT(position(ScenePass::RenderList1), position(ScenePass::TranslucentTerrain));
    EXPECT_LT(position(ScenePass::TranslucentTerrain), std::ptrdiff_t(last.size()));

    // The whole picture is the grid: its ground colour and, where the
    // cell under the eye starts, its white lines.
    int lines = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::array<int, 3> rgb = picture.At(x, y);
            const bool ground = Near(rgb, 80, 90, 100, 2);
            if (!ground)
                ++lines;
            // Between the ground colour and white, never sky or space.
            EXPECT_TRUE(ground || (rgb[0] > 80 && rgb[1] > 90 && rgb[2] > 100 &&
                                   std::abs((rgb[2] - rgb[0]) - 20) <= 20))
                << x << ", " << y;
        }
    EXPECT_GT(lines, 0);
    EXPECT_TRUE(Near(picture.At(4, 4), 80, 90, 100, 2)) << "inside the cell south-west of the eye";
}

TEST_F(RenderFrameTest, WindowServices) {
    // Triggers: the first of two records with the same id goes.
    m_window->AddCameraTrigger(7, 1.0, 2.0, 3.0, 10, true);
    m_window->AddCameraTrigger(7, 4.0, 5.0, 6.0, 20, false);
    m_window->AddCameraTrigger(8, 0.0, 0.0, 0.0, 30, false);
    m_window->RemoveCameraTrigger(7);
    m_window->RemoveCameraTrigger(99);
    {
        ScopedLock lock(&m_window->Scene().m_cameraTriggerLock);
        ASSERT_EQ(2u, m_window->Scene().m_cameraTriggers.size());
        EXPECT_EQ(7u, m_window->Scene().m_cameraTriggers[0].id);
        EXPECT_EQ(20u, m_window->Scene().m_cameraTriggers[0].value);
        EXPECT_FALSE(m_window->Scene().m_cameraTriggers[0].fired);
    }
    // Screen texts: a null text adds nothing.
    m_window->AddText({1.0, 2.0, 3.0}, nullptr, 12.0f);
    EXPECT_TRUE(m_window->Scene().ScreenTexts().empty());
    m_window->AddText({1.0, 2.0, 3.0}, L"Gate", 12.0f);
    ASSERT_EQ(1u, m_window->Scene().ScreenTexts().size());
    EXPECT_EQ(L"Gate", m_window->Scene().ScreenTexts()[0].text);
    // Occluders are a set.
    m_window->AddOccluder("a");
    m_window->AddOccluder("a");
    EXPECT_EQ(1u, m_window->GetOccluders().size());
    m_window->ClearOccluders();
    EXPECT_TRUE(m_window->GetOccluders().empty());
    // Pick and tag-help modes.
    CGLWindow &w = *m_window;
    const struct {
        std::function<void()> call;
        int32_t hudAction;
        bool pickMode;
        HCURSOR cursor;
    } modes[] = {{[&] { w.StartMousePick(); }, 21, true, w.PickCursor()},
                 {[&] { w.StopMousePick(); }, 0, false, w.IdleCursor()},
                 {[&] { w.ShowAddTagHelp(); }, 17, true, w.PickCursor()},
                 {[&] { w.HideAddTagHelp(); }, 0, false, w.IdleCursor()}};
    for (const auto &m : modes) {
        m.call();
        EXPECT_EQ(m.hudAction, g_hudAction.load());
        EXPECT_EQ(m.pickMode, g_bMousePickMode.load());
        EXPECT_EQ(m.cursor, platform::GetCursor(m_hWnd));
    }
}

// The window's overlay pass draws the labels whose mask has bit 0x80, in
// front of the scene at the host's window point; without the bit nothing.
TEST_F(RenderFrameTest, OverlayLabelShowsInTheWindowPassOnlyWithItsBit) {
    test::TempFolder folder;
    const std::filesystem::path panel = folder / "green.png";
    std::vector<uint8_t> green(8 * 8 * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3)
        green[i] = 255;
    test::WriteFileBytes(panel, test::EncodePNG(8, 8, 3, green));
    OverlayLabel *label =
        ObjectManager::CreateOverlayLabel(m_hWnd, 20, 12, CInformationTree::GetRootID(), L"");
    ASSERT_NE(nullptr, label);
    label->setWidth(10.0f);
    label->setHeight(8.0f);
    label->setImageFileName(panel.wstring());
    // Host point (20, 12) of the 64 x 48 window: (20, 36) from the bottom.
    auto greenAt = [this](int x, int y) {
        return Near(Picture::Capture(m_hWnd, 64, 48).At(x, y), 0, 255, 0, 8);
    };
    EXPECT_TRUE(test::WaitFor([&] { return greenAt(20, 36); }));
    EXPECT_FALSE(greenAt(20, 12));
    EXPECT_FALSE(greenAt(27, 36));
    label->setVisibleMask(0x70);
    EXPECT_TRUE(test::WaitFor([&] { return !greenAt(20, 36); }));
    EXPECT_TRUE(CInformationTree::DeleteItem(m_hWnd, label->GetID()));
}

// The window's text pass runs only in frames that hold an overlay label of
// bit 0x80: without one no frame begins it.
TEST_F(RenderFrameTest, NoOverlayLabelOfBit0x80RunsNoWindowTextPass) {
    WaitPasses(3);
    EXPECT_EQ(0u, m_window->OverlayTextPassFrames());
    OverlayLabel *label =
        ObjectManager::CreateOverlayLabel(m_hWnd, 20, 12, CInformationTree::GetRootID(), L"");
    ASSERT_NE(nullptr, label);
    // Made with the bit: a frame may run the pass before it is cleared.
    label->setVisibleMask(0x70);
    WaitPasses(2);
    const uint64_t before = m_window->OverlayTextPassFrames();
    WaitPasses(3);
    EXPECT_EQ(before, m_window->OverlayTextPassFrames());
    label->setVisibleMask(0xF0);
    WaitPasses(3);
    EXPECT_GE(m_window->OverlayTextPassFrames(), before + 2);
    label->setVisibleMask(0x70);
    WaitPasses(2);
    const uint64_t cleared = m_window->OverlayTextPassFrames();
    WaitPasses(3);
    EXPECT_EQ(cleared, m_window->OverlayTextPassFrames());
}

// A capture larger than the window draws the overlay labels where a window
// of the picture's size would show them, across its tiles: a panel at the
// picture's middle lies on all four tiles of a 2 x 2 capture.
TEST_F(RenderFrameTest, TiledCaptureShowsOverlayLabelsAcrossItsTiles) {
    test::TempFolder folder;
    const std::filesystem::path panel = folder / "green.png";
    std::vector<uint8_t> green(8 * 8 * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3)
        green[i] = 255;
    test::WriteFileBytes(panel, test::EncodePNG(8, 8, 3, green));
    OverlayLabel *label =
        ObjectManager::CreateOverlayLabel(m_hWnd, 0, 0, CInformationTree::GetRootID(), L"");
    ASSERT_NE(nullptr, label);
    label->setScreenOrgPtX(0.5f);
    label->setScreenOrgPtY(0.5f);
    label->setX(0.0f);
    label->setY(0.0f);
    label->setWidth(10.0f);
    label->setHeight(8.0f);
    label->setImageFileName(panel.wstring());
    auto isGreen = [](const Picture &p, int x, int y) { return Near(p.At(x, y), 0, 255, 0, 8); };
    // The window's own frames take the label into its pass first.
    ASSERT_TRUE(test::WaitFor([&] { return isGreen(Picture::Capture(m_hWnd, 64, 48), 32, 24); }));
    const Picture tiled = Picture::Capture(m_hWnd, 128, 96);
    ASSERT_TRUE(tiled.Valid());
    // The box spans 59..69 x 44..52 around (64, 48).
    for (const auto &[x, y] : {std::pair{61, 46}, {67, 46}, {61, 50}, {67, 50}})
        EXPECT_TRUE(isGreen(tiled, x, y)) << x << ", " << y;
    for (const auto &[x, y] : {std::pair{55, 48}, {73, 48}, {64, 41}, {64, 55}, {29, 22}, {93, 70}})
        EXPECT_FALSE(isGreen(tiled, x, y)) << x << ", " << y;
    EXPECT_TRUE(CInformationTree::DeleteItem(m_hWnd, label->GetID()));
}

TEST_F(RenderFrameTest, LayoutChangeWaitsForTheFrameInProgress) {
    std::promise<void> holding, release;
    auto released = release.get_future().share();
    // Stand in for a frame in progress: hold the GL lock on another thread.
    std::thread frame([&] {
        ScopedLock lock(&m_window->GLLock());
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    auto change = std::async(std::launch::async,
                             [&] { TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 3); });
    EXPECT_EQ(std::future_status::timeout, change.wait_for(std::chrono::milliseconds(200)));
    EXPECT_EQ(0, m_window->Views().GetLayoutMode());
    release.set_value();
    change.wait();
    frame.join();
    EXPECT_EQ(3, m_window->Views().GetLayoutMode());
    EXPECT_EQ(3, TerrainViewer::instance().camera.GetViewportMode());
    TerrainViewer::instance().camera.SetViewportMode(m_hWnd, 0);
}
