// Two viewer windows draw at once while the process-wide texture cache
// uploads a staged texture in whichever window's context serves it first
// (as it does with every draped overlay tile and every loaded texture). Each
// window then draws with that texture on its own render thread: both show
// its pixels only when their contexts share their textures. And the same
// with the real thing: a shape draped in each window shows in both
// windows' captures.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "models/CModel.h"
#include "models/FileImporterManager.h"
#include "models/ModelTypeCode.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/gl/DriverLock.h"
#include "primitives/CRegularPolygon.h"
#include "render/CTexture.h"
#include "render/TextureFormat.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTypes.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr int kSide = 8;
constexpr uint8_t kColour[3] = {200, 40, 90};

// On a render thread: the centre pixel of a quad drawn with the texture into
// a small frame buffer of this thread's context; packed 0xRRGGBB.
uint32_t DrawWithTexture(CTexture &texture) {
    const test::ScopedColourTarget target(kSide, kSide);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum cap : {GL_DEPTH_TEST, GL_LIGHTING, GL_BLEND, GL_FOG, GL_CULL_FACE})
        glDisable(cap);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    texture.Bind();
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    uint8_t pixel[4] = {};
    glReadPixels(kSide / 2, kSide / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
}

TEST(TwoWindowShareGroupConcurrency, BothWindowsDrawATextureEitherOneUploaded) {
    WindowRegistry::SetMaxWindowCount(3);
    std::array<test::RunningViewer, 2> viewers;
    for (test::RunningViewer &viewer : viewers)
        ASSERT_TRUE(viewer.Start(nullptr, 32, 24));
    const std::array<CGLWindow *, 2> windows = {viewers[0].window, viewers[1].window};
    constexpr uint32_t kExpected =
        uint32_t(kColour[0]) << 16 | uint32_t(kColour[1]) << 8 | kColour[2];
    // Several textures, so that each window's render thread uploads some of
    // them while both draw.
    constexpr int kTextures = 6;
    std::array<CTexture, kTextures> textures;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kSide * kSide; ++i)
        pixels.insert(pixels.end(), {kColour[0], kColour[1], kColour[2], 255});
    for (CTexture &texture : textures) {
        ASSERT_TRUE(texture.Create(false));
        ASSERT_TRUE(texture.LoadData(kSide, kSide, kTextureRGBA, pixels.data(), int(pixels.size()),
                                     nullptr));
    }
    ASSERT_TRUE(test::WaitFor([&] {
        for (CTexture &texture : textures)
            if (texture.GetState() != kTextureUploaded)
                return false;
        return true;
    }));
    std::array<std::array<std::atomic<uint32_t>, kTextures>, 2> seen{};
    std::array<std::atomic<bool>, 2> drawn{};
    {
        test::ScopedPassHook hook([&] {
            for (size_t w = 0; w < windows.size(); ++w) {
                if (!windows[w]->IsRenderThread() || drawn[w])
                    continue;
                ScopedLock glLock(&windows[w]->GLLock());
                platform::gl::DriverLock driver;
                for (int t = 0; t < kTextures; ++t)
                    seen[w][t] = DrawWithTexture(textures[t]);
                drawn[w] = true;
            }
        });
        ASSERT_TRUE(test::WaitFor([&] { return drawn[0] && drawn[1]; }));
    }
    for (size_t w = 0; w < windows.size(); ++w)
        for (int t = 0; t < kTextures; ++t)
            EXPECT_EQ(kExpected, seen[w][t].load()) << "window " << w << ", texture " << t;
    for (CTexture &texture : textures)
        texture.Release();
}

// A window's capture (BGR rows from the bottom up) while it is the
// current viewer, as the host takes one.
struct Capture {
    static constexpr int kWidth = 64, kHeight = 48;
    std::vector<uint8_t> bgr;

    static Capture Of(HWND hWnd) {
        Capture c;
        int width = kWidth, height = kHeight;
        if (!WindowRegistry::Activate(hWnd))
            return c;
        const unsigned char *pixels =
            TerrainViewer::instance().utils.CaptureScreen(hWnd, width, height);
        if (pixels && width == kWidth && height == kHeight)
            c.bgr.assign(pixels, pixels + size_t(width) * height * 3);
        return c;
    }
    // Whether the pixel (y from the bottom) is the colour (0xRRGGBB), each
    // channel within the tolerance.
    bool Is(int x, int y, uint32_t rgb, int tolerance = 8) const {
        if (bgr.empty())
            return false;
        const uint8_t *p = &bgr[(size_t(y) * kWidth + size_t(x)) * 3];
        const int want[3] = {int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16)};
        for (int c = 0; c < 3; ++c)
            if (std::abs(p[c] - want[c]) > tolerance)
                return false;
        return true;
    }
    int Count(uint32_t rgb) const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += Is(x, y, rgb) ? 1 : 0;
        return n;
    }
};

// One circle draped on the ground, seen by two windows: the tree is one per
// process, so both windows' cull passes meet it, and each must drape it
// into its own terrain (before, only the first pass to serve the circle's
// overlay bit did). The terrain connected in both has no imagery, so the
// globe shows the world image; the tiles under the circle are composed by
// each window's loader and uploaded by whichever window's render thread
// serves the texture cache, yet each capture shows the circle with the
// world image all round it (before, the tiles under the circle lay on
// nothing and the globe around it was gone).
TEST(TwoWindowShareGroupConcurrency, BothWindowsShowACircleDrapedOnTheWorldImage) {
    constexpr uint32_t kWorld = 0x3CA028, kCircle = 0xE01010; // 0xRRGGBB
    const RenderSettings savedSettings = g_renderSettings;
    // The HUD would cover much of the small windows.
    g_renderSettings.showScaleBar = false;
    g_renderSettings.showCameraInfo = false;
    g_renderSettings.showHelpInfo = false;
    WindowRegistry::SetMaxWindowCount(3);
    const test::ScopedWorldImage world(kWorld >> 16, kWorld >> 8 & 0xFF, kWorld & 0xFF);
    std::array<test::TempFolder, 2> folders;
    std::array<std::unique_ptr<Kelvoran>, 2> stores;
    {
        std::array<test::RunningViewer, 2> viewers;
        for (int w = 0; w < 2; ++w) {
            stores[w] = test::MakeTerrainStore(folders[w], true);
            ASSERT_NE(nullptr, stores[w]);
            ASSERT_TRUE(viewers[w].Start(stores[w].get(), Capture::kWidth, Capture::kHeight));
            ASSERT_TRUE(WindowRegistry::Activate(viewers[w].hWnd));
            ASSERT_EQ(SceneResult::kOk,
                      TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
            test::LookStraightDown(*viewers[w].window, 3.0e6, 10.0, 10.0);
        }
        // 500 km round the point below both cameras: a third of the window
        // across. The colour word holds red in its low byte.
        constexpr unsigned long kFill =
            0xFF000000ul | (kCircle & 0xFF) << 16 | (kCircle & 0xFF00) | kCircle >> 16;
        ASSERT_TRUE(WindowRegistry::Activate(viewers[0].hWnd));
        CRegularPolygon *circle = ObjectManager::CreateCircle(
            viewers[0].hWnd, kmt::Vector3D(10.0, 10.0, 0.0), 500000.0, 64, kFill, 1.0, kFill,
            HeightClampToGround, "__ROOT__", L"draped");
        ASSERT_NE(nullptr, circle);
        const std::string circleId = circle->GetID();
        // Seen from this far the overlay tiles are coarse ones.
        circle->SetMaxVisibilityDistance(1.0e8);

        const int cx = Capture::kWidth / 2, cy = Capture::kHeight / 2;
        auto shown = [&](int w) {
            return Capture::Of(viewers[w].hWnd).Is(cx, cy, kCircle) &&
                   TerrainViewer::instance().terrain.IsSettled(viewers[w].hWnd);
        };
        // Each poll captures both windows: slow under ThreadSanitizer.
        EXPECT_TRUE(test::WaitFor([&] { return shown(0) && shown(1); }, 180000));
        for (int w = 0; w < 2; ++w) {
            SCOPED_TRACE("window " + std::to_string(w));
            const Capture capture = Capture::Of(viewers[w].hWnd);
            EXPECT_TRUE(capture.Is(cx, cy, kCircle)) << "the circle";
            // Round the circle, in the tiles it was draped into.
            for (auto [x, y] :
                 {std::pair{cx - 18, cy}, {cx + 18, cy}, {cx, cy - 16}, {cx, cy + 16}})
                EXPECT_TRUE(capture.Is(x, y, kWorld)) << "world image at " << x << ", " << y;
            EXPECT_GT(capture.Count(kWorld), Capture::kWidth * Capture::kHeight / 2);
        }
        ASSERT_TRUE(WindowRegistry::Activate(viewers[0].hWnd));
        CInformationTree::DeleteItem(viewers[0].hWnd, circleId);
    }
    g_renderSettings = savedSettings;
}

// Two models of one OBJ file, one made through each window: they share the
// one imported mesh (and its texture, uploaded in whichever context serves
// it first), and each window's capture shows both, west and east of the
// point below the cameras.
TEST(TwoWindowShareGroupConcurrency, BothWindowsCaptureTheModelsOfOneSharedObjFile) {
    constexpr uint32_t kWorld = 0x282828; // 0xRRGGBB
    const RenderSettings savedSettings = g_renderSettings;
    g_renderSettings.showScaleBar = false;
    g_renderSettings.showCameraInfo = false;
    g_renderSettings.showHelpInfo = false;
    WindowRegistry::SetMaxWindowCount(3);
    const test::ScopedWorldImage world(kWorld >> 16, kWorld >> 8 & 0xFF, kWorld & 0xFF);
    // A red square 300 m across, seen from both sides, 20 m above the ground.
    test::TempFolder files;
    test::WriteFileBytes(files / "square.obj",
                         "mtllib square.mtl\nusemtl red\n"
                         "v -150 -150 0\nv 150 -150 0\nv 150 150 0\nv -150 150 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         "f 1/1 2/2 3/3 4/4\nf 4/4 3/3 2/2 1/1\n");
    test::WriteFileBytes(files / "square.mtl", "newmtl red\nKd 1 1 1\nmap_Kd red.png\n");
    std::vector<uint8_t> red;
    for (int i = 0; i < 4 * 4; ++i)
        red.insert(red.end(), {230, 20, 20});
    test::WriteFileBytes(files / "red.png", test::EncodePNG(4, 4, 3, red));
    const std::wstring file = (files / "square.obj").wstring();

    std::array<test::TempFolder, 2> folders;
    std::array<std::unique_ptr<Kelvoran>, 2> stores;
    {
        std::array<test::RunningViewer, 2> viewers;
        for (int w = 0; w < 2; ++w) {
            stores[w] = test::MakeTerrainStore(folders[w], true);
            ASSERT_NE(nullptr, stores[w]);
            ASSERT_TRUE(viewers[w].Start(stores[w].get(), Capture::kWidth, Capture::kHeight));
            ASSERT_TRUE(WindowRegistry::Activate(viewers[w].hWnd));
            ASSERT_EQ(SceneResult::kOk,
                      TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
            test::LookStraightDown(*viewers[w].window, 2500.0, 10.0, 10.0);
        }
        ASSERT_EQ(0, FileImporterManager::Instance().loadPlugin(
                         std::filesystem::absolute(OBJ_PLUGIN).wstring()));
        // 0.004 degrees of longitude at latitude 10: about 440 m.
        std::array<CModel *, 2> models{};
        std::array<std::string, 2> ids;
        for (int w = 0; w < 2; ++w) {
            ASSERT_TRUE(WindowRegistry::Activate(viewers[w].hWnd));
            models[w] = ObjectManager::CreateModel(
                viewers[w].hWnd, kmt::Vector3D(w == 0 ? 9.998 : 10.002, 10.0, 20.0), file.c_str(),
                0.0, 0.0, 0.0, 1.0, HeightRelativeToGround, ModelTypeStatic, "__ROOT__", L"square");
            ASSERT_NE(nullptr, models[w]);
            ASSERT_NE(nullptr, models[w]->GetModelMesh()) << "window " << w;
            ids[w] = models[w]->GetID();
        }
        EXPECT_EQ(models[0]->GetModelMesh(), models[1]->GetModelMesh());

        // Red pixels of the west and the east half of a window's capture
        // (the squares are lit by the sun: darker than their picture).
        auto redHalves = [&](int w) {
            const Capture capture = Capture::Of(viewers[w].hWnd);
            std::array<int, 2> halves{};
            for (int y = 0; y < Capture::kHeight && !capture.bgr.empty(); ++y)
                for (int x = 0; x < Capture::kWidth; ++x)
                    if (const uint8_t *p = &capture.bgr[(size_t(y) * Capture::kWidth + x) * 3];
                        p[2] > 60 && p[1] < 30 && p[0] < 30)
                        ++halves[x < Capture::kWidth / 2 ? 0 : 1];
            return halves;
        };
        constexpr int kEnough = 20;
        auto shown = [&](int w) {
            const std::array<int, 2> halves = redHalves(w);
            return halves[0] >= kEnough && halves[1] >= kEnough &&
                   TerrainViewer::instance().terrain.IsSettled(viewers[w].hWnd);
        };
        EXPECT_TRUE(test::WaitFor([&] { return shown(0) && shown(1); }, 180000));
        for (int w = 0; w < 2; ++w) {
            SCOPED_TRACE("window " + std::to_string(w));
            const std::array<int, 2> halves = redHalves(w);
            EXPECT_GE(halves[0], kEnough) << "the western model";
            EXPECT_GE(halves[1], kEnough) << "the eastern model";
            // Between the two squares the world image shows.
            EXPECT_TRUE(Capture::Of(viewers[w].hWnd)
                            .Is(Capture::kWidth / 2, Capture::kHeight / 2, kWorld, 16));
        }
        for (int w = 0; w < 2; ++w) {
            ASSERT_TRUE(WindowRegistry::Activate(viewers[w].hWnd));
            CInformationTree::DeleteItem(viewers[w].hWnd, ids[w]);
        }
    }
    // The plugin goes with the test that loaded it. Left loaded until the
    // process exits, it changes the order in which the GL libraries are
    // finalised, and ThreadSanitizer then ends the process (exit 66) on
    // finding a library it ignores calls from unloaded.
    FileImporterManager::Instance().unloadPlugins();
    g_renderSettings = savedSettings;
}

} // namespace
