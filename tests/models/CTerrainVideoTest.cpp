// Terrain videos: settings and their ranges, opening images and videos,
// frames from the graph's thread, looping, the units a tile binds and the
// picture projected onto flat ground, read back from llvmpipe.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/CBoundingBox.h"
#include "raster/RasterHost.h"
#include "models/CTerrainVideo.h"
#include "primitives/TopDownView.h"
#include "render/CTextureManager.h"
#include "render/GLCapabilities.h"
#include "scene/CInformationTree.h"
#include "scene/CullVisitor.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"
#include "support/GifFixture.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/StubSceneWindow.h"
#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"
#include "terrain/TerrainVideoUnits.h"

namespace {

using kmt::Vector3D;

// The flat ground, the view and the bounding spheres below are centred at x = R, y = z = 0. There
// up is +x, east +y and north +z, which is why the ground quad lies in the y-z plane.
constexpr double R = 6378137.0;

// Polls every 5 ms for up to 10 seconds, so a graph that delivers nothing fails its test instead
// of hanging it. The condition is tried before the deadline, so one that already holds returns
// true without a sleep.
template <class Condition> bool WaitUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A video that counts the frames the graph hands it.
class CountingVideo : public CTerrainVideo {
public:
    // Releases the graph while this object is still a CountingVideo. Once this body ends the
    // counters are destroyed and OnSample would no longer dispatch to the override, so a graph
    // that still delivered frames would reach a half-destroyed object. The qualified name calls
    // CDXGraph's version without virtual dispatch.
    ~CountingVideo() override { CDXGraph::Release(); }
    // Atomic because the graph's thread counts while the test's thread polls.
    std::atomic<int> frames{0};
    std::atomic<int> wrongSize{0};

protected:
    int OnSample(IMediaSample *sample, int width, int height) override {
        ++frames;
        // 64 x 48 is the size of the clip the AVI test writes. A mismatch is counted rather than
        // asserted here, so that the test's own thread reports it.
        if (width != 64 || height != 48)
            ++wrongSize;
        // The base class still gets the sample, so the picture state and aspect ratio follow as
        // for a plain video.
        return CTerrainVideo::OnSample(sample, width, height);
    }
};

// Four quadrants as the picture shows them: red north-west, green north-east,
// blue south-west, white south-east; rows top-down, 3 bytes a pixel.
std::vector<uint8_t> Quadrants(int side) {
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool north = y < side / 2, west = x < side / 2;
            uint8_t *p = &rgb[(size_t(y) * side + x) * 3];
            // Red is set where both flags agree, green in the east, blue in the south. North-west
            // gives (255, 0, 0), north-east (0, 255, 0), south-west (0, 0, 255), and south-east
            // meets all three conditions and comes out white.
            const uint8_t colour[3] = {uint8_t(north == west ? 255 : 0),
                                       uint8_t(!west ? 255 : 0), uint8_t(!north ? 255 : 0)};
            std::copy(colour, colour + 3, p);
        }
    return rgb;
}

TEST(CTerrainVideoTest, DefaultsOfANewVideo) {
    CTerrainVideo video;
    EXPECT_EQ(video.GetType(), 27);
    EXPECT_EQ(video.GetProjectionFieldOfView(), 53.0);
    EXPECT_EQ(video.GetVideoOpacity(), 1.0);
    EXPECT_EQ(video.GetVolume(), 100);
    EXPECT_EQ(video.GetProjectorLength(), 5.0);
    EXPECT_EQ(video.GetProjectionLinesLength(), 10.0);
    // 0.7 has no exact binary form, so this comparison allows a few units in the last place,
    // unlike the whole numbers around it.
    EXPECT_DOUBLE_EQ(video.GetBgAlpha(), 0.7);
    EXPECT_TRUE(video.GetPlayVideoOnStartup());
    // The play status is zkPlay before any medium is open, so it does not tell whether there is a
    // picture; the picture state does.
    EXPECT_EQ(video.GetPlayStatus(), zkPlay);
    EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureNone);
}

// A refused value must leave the previous one in place, neither clamped nor stored. SetVolume also
// reports the refusal, while the field of view, opacity and length are judged by their getters
// alone.
TEST(CTerrainVideoTest, OutOfRangeSettingsChangeNothing) {
    CTerrainVideo video;
    video.SetProjectionFieldOfView(190.0);
    video.SetProjectionFieldOfView(-1.0);
    EXPECT_EQ(video.GetProjectionFieldOfView(), 53.0);
    EXPECT_FALSE(video.SetVolume(101));
    EXPECT_FALSE(video.SetVolume(-1));
    EXPECT_EQ(video.GetVolume(), 100);
    video.SetVideoOpacity(1.5);
    EXPECT_EQ(video.GetVideoOpacity(), 1.0);
    video.SetProjectorLength(-2.0);
    EXPECT_EQ(video.GetProjectorLength(), 5.0);
    // Seeking is refused here because no medium is open.
    EXPECT_FALSE(video.SetVideoPosition(1.0));
    video.SetHeightStyle(HeightClampToGround);
    EXPECT_NE(video.GetHeightStyle(), HeightClampToGround);
}

TEST(CTerrainVideoTest, MissingOrUndecodableFilesProjectNothing) {
    test::TempFolder folder;
    test::WriteFileBytes(folder.Path() / "broken.png", std::string("not a picture"));
    test::WriteFileBytes(folder.Path() / "broken.avi", std::string("RIFF....AVI junk"));
    for (const char *name : {"missing.png", "broken.png", "broken.avi", "missing.avi"}) {
        CTerrainVideo video;
        EXPECT_FALSE(video.SetVideoFileName((folder.Path() / name).wstring())) << name;
        EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureNone) << name;
        // The name is kept although opening failed, so the getter alone does not prove that a
        // picture exists.
        EXPECT_EQ(video.GetVideoFileName(), (folder.Path() / name).wstring());
    }
}

TEST(CTerrainVideoTest, AStillImageTakesItsAspectAndNoLength) {
    test::TempFolder folder;
    std::vector<uint8_t> rgb(40 * 20 * 3, 128);
    test::WriteFileBytes(folder.Path() / "x.png", test::EncodePNG(40, 20, 3, rgb));
    CTerrainVideo video;
    ASSERT_TRUE(video.SetVideoFileName((folder.Path() / "x.png").wstring()));
    // This test makes no GL context, so the picture stays at PictureCreate. It becomes
    // PictureCurrent when it is drawn, as the projection tests below check.
    EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureCreate);
    EXPECT_EQ(video.GetAspectRatio(), 2.0);
    EXPECT_EQ(video.GetVideoLength(), 0.0);
    EXPECT_FALSE(video.GetCanSeek());
}

TEST(CTerrainVideoTest, AnAnimatedGifTakesTheLengthOfItsFrames) {
    test::TempFolder folder;
    std::vector<test::Rgb> colours(12, test::Rgb{10, 20, 30});
    test::WriteFileBytes(folder.Path() / "spin.gif", test::SolidFramesGIF(32, 16, colours));
    test::WriteFileBytes(folder.Path() / "still.gif", test::SolidFramesGIF(32, 16, {{1, 2, 3}}));
    const struct {
        const char *name;
        double length;
    } cases[] = {{"spin.gif", 1.2}, {"still.gif", 0.0}};
    // Twelve frames give 1.2 s, so each lasts 0.1 s. A GIF with a single frame counts as a still
    // image and has length 0, not 0.1.
    for (const auto &c : cases) {
        CTerrainVideo video;
        ASSERT_TRUE(video.SetVideoFileName((folder.Path() / c.name).wstring())) << c.name;
        EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureCreate) << c.name;
        EXPECT_NEAR(video.GetVideoLength(), c.length, 1e-9) << c.name;
        EXPECT_EQ(video.GetAspectRatio(), 2.0) << c.name;
        EXPECT_FALSE(video.GetCanSeek()) << c.name;
        // Another medium replaces the animation; releasing lets it go.
        ASSERT_TRUE(video.SetVideoFileName((folder.Path() / "still.gif").wstring()));
        EXPECT_EQ(video.GetVideoLength(), 0.0);
        video.Release();
        EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureNone);
    }
}

TEST(CTerrainVideoTest, AnAviPlaysFramesOfItsSizeLoopsAndTakesItsVolume) {
    test::TempFolder folder;
    const std::string path = (folder.Path() / "clip.avi").string();
    // 20 frames at 10 a second, hence the length of 2.0 s expected below.
    ASSERT_TRUE(test::WriteVideoClip(path, 64, 48, 20, 10, [](int, std::vector<uint8_t> &rgb) {
        std::fill(rgb.begin(), rgb.end(), 200);
    }));
    CountingVideo video;
    // Set before the file is opened, so that frames need not wait for their presentation time and
    // the two-second clip does not slow the test.
    video.SetSyncToClock(false);
    ASSERT_TRUE(video.SetVideoFileName(std::filesystem::path(path).wstring()));
    EXPECT_NEAR(video.GetVideoLength(), 2.0, 1e-6);
    EXPECT_TRUE(video.GetCanSeek());
    EXPECT_EQ(video.GetPlayStatus(), zkPlay);
    // The frame count is meaningful only once the graph reports completion, since its thread
    // delivers frames while this one runs on.
    ASSERT_TRUE(WaitUntil([&] { return video.IsComplete() != 0; }));
    EXPECT_NEAR(video.frames.load(), 20, 1);
    EXPECT_EQ(video.wrongSize.load(), 0);
    EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureCreate);
    EXPECT_EQ(video.GetAspectRatio(), 64.0 / 48.0);
    // The cull pass's loop starts it again.
    const int first = video.frames.load();
    // The count is taken before the restart, and more than five further frames are required. A
    // single late frame of the first run therefore cannot pass for a loop.
    video.LoopIfComplete();
    EXPECT_TRUE(WaitUntil([&] { return video.frames.load() > first + 5; }));

    // Starts at a value that no case expects, so an output left unwritten cannot pass.
    long attenuation = 1;
    struct Case {
        int volume;
        long attenuation;
    };
    // Between the ends each volume step is worth 30: 50 gives (50 - 100) * 30 = -1500, and 40
    // further down gives -1800. Volume 0 leaves that line, which would give -3000, and takes
    // -10000, the same value as mute.
    for (const Case &c : {Case{0, -10000}, Case{100, 0}, Case{50, -1500}}) {
        EXPECT_TRUE(video.SetVolume(c.volume));
        ASSERT_TRUE(video.GetAudioVolume(attenuation));
        EXPECT_EQ(attenuation, c.attenuation) << c.volume;
    }
    EXPECT_TRUE(video.SetMute(true));
    video.GetAudioVolume(attenuation);
    EXPECT_EQ(attenuation, -10000);
    // While muted, SetVolume returns false yet stores the 40. Unmuting then applies it, so the
    // attenuation goes from -10000 to -1800 and not back to the -1500 of the earlier 50.
    EXPECT_FALSE(video.SetVolume(40));
    EXPECT_EQ(video.GetVolume(), 40);
    EXPECT_TRUE(video.SetMute(false));
    video.GetAudioVolume(attenuation);
    EXPECT_EQ(attenuation, -1800);
    EXPECT_TRUE(video.PlayVideo(zkStop));
    EXPECT_EQ(video.GetPlayStatus(), zkStop);
}

// A result of 1 means the frame was not taken; the projection test further down gets 0 for a frame
// that is. A null sample and one without pixels must be turned away without being read.
TEST(CTerrainVideoTest, FramesAreIgnoredWithoutAPictureOrPixels) {
    CTerrainVideo video;
    std::vector<uint8_t> bgr(4 * 4 * 3, 0);
    IMediaSample sample(bgr.data(), bgr.size());
    // No medium open: state 3.
    EXPECT_EQ(video.DoRenderSample(&sample, 4, 4), 1);
    EXPECT_EQ(video.DoRenderSample(nullptr, 4, 4), 1);
    IMediaSample empty(nullptr, 0);
    EXPECT_EQ(video.DoRenderSample(&empty, 4, 4), 1);
}

// The viewer's language reaches the video graph with the medium.
TEST(CTerrainVideoTest, TheGraphTakesTheViewersLanguage) {
    struct English final : IRasterHost {
        uint8_t GetLanguage() const override { return 2; }
        Kelvoran *GetCurrentDataEngine() const override { return nullptr; }
    } host;
    test::TempFolder folder;
    test::WriteFileBytes(folder.Path() / "x.png", test::EncodePNG(4, 2, 3));
    // The host is a global pointer to a local object here. The previous one is put back before the
    // test ends, so the global never outlives what it points to, and an EXPECT is used in between
    // because an ASSERT could skip that step.
    IRasterHost *previous = RasterHost::Get();
    RasterHost::Set(&host);
    CTerrainVideo video;
    EXPECT_TRUE(video.SetVideoFileName((folder.Path() / "x.png").wstring()));
    RasterHost::Set(previous);
    // Read after the host was put back: the video keeps the language it took when the medium was
    // opened.
    EXPECT_EQ(video.GetLanguage(), 2);
}

// The local frame has rows east of the view, the horizontal view direction
// and the vertical; the box holds the corner rays up to 0.99 of their length
// in that frame. A projector 500 m over (0, 0) looks north, 60 degrees down:
// east is world y, north world z, up world x.
TEST(CTerrainVideoTest, TheBoxHoldsTheCornerRaysInTheLocalFrame) {
    CTerrainVideo video;
    video.SetPosition(0.0, 0.0, 500.0, 0.0, -60.0, 0.0, 0);
    video.UpdateRenderData();
    const kmt::Matrix4F &frame = video.GetLocalFrame();
    // Read by rows: local x is world y (east), local y is world z (north), local z is world x
    // (up). The translation is zero, so the frame only turns vectors.
    const float expected[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(frame.m[i], expected[i], 1e-6) << i;
    // The cast looks the name up in CLocation, whose GetPosition returns the world point. The form
    // called on a video in the factory test fills six numbers instead.
    const Vector3D apex = static_cast<CLocation &>(video).GetPosition();
    CBoundingBox box;
    // Emptied first, so that the four rays alone shape the expected box.
    box.MakeInvalid();
    for (int k = 0; k < 4; ++k) {
        // The apex is subtracted before the transform because the frame has no translation. The
        // box is therefore relative to the projector, not to the earth's centre.
        const Vector3D local = frame.TransformPoint((video.GetGroundPoint(k) - apex) * 0.99);
        box.Combine(local);
        // Every ray runs forward (north) and down.
        EXPECT_GT(local.y, 0.0) << k;
        // The projector stands 500 m up, so 0.99 of a ray to the ground drops about 495 m; -400
        // leaves a margin.
        EXPECT_LT(local.z, -400.0) << k;
    }
    const CBoundingBox &got = video.GetBoundingBox();
    for (auto [have, want] : {std::pair{got.minX, box.minX}, {got.maxX, box.maxX},
                              {got.minY, box.minY}, {got.maxY, box.maxY},
                              {got.minZ, box.minZ}, {got.maxZ, box.maxZ}})
        EXPECT_NEAR(have, want, 0.01);
    // Symmetric about the view: as far east as west.
    EXPECT_NEAR(got.minX, -got.maxX, 0.01);
}

// The target is a fixture member, so its GL context outlives the videos local to each test, whose
// textures can be deleted only while a context is current.
class TerrainVideoProjectionTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        test::WriteFileBytes(m_folder.Path() / "quadrants.png",
                             test::EncodePNG(8, 8, 3, Quadrants(8)));
    }

    // A projector 300 m over (0, 0) looking straight down.
    void Place(CTerrainVideo &video) {
        // A failing ASSERT leaves this helper but not the test that called it, which would go on
        // with an unplaced video.
        ASSERT_TRUE(video.SetVideoFileName((m_folder.Path() / "quadrants.png").wstring()));
        video.SetPosition(0.0, 0.0, 300.0, 0.0, -90.0, 0.0, 0);
        // Has to follow SetPosition, since the projection is worked out from the position. The
        // factory test shows that placing alone leaves the render data dirty.
        video.UpdateRenderData();
    }

    // Flat ground 400 m across under the view, white, through the video's unit.
    void DrawGround(CTerrainVideo &video) {
        test::LoadTopDownView(1000, 400, false);
        const Vector3D centre(R, 0.0, 0.0);
        // Unit 1 carries the picture and leaves unit 0 to the ground. The projection gets the same
        // centre the vertices are relative to, and the 300 m sphere encloses the square, whose
        // corners lie 200 * sqrt(2), about 283 m, away.
        video.BindProjection(1, centre, BoundingSphere(centre, 300.0f));
        // glDisable acts on the active unit, so unit 0 is selected first; otherwise the projected
        // picture on unit 1 could be the one switched off.
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_TEXTURE_2D);
        glPushMatrix();
        glTranslated(R, 0.0, 0.0);
        glColor4d(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3d(0, -200, -200);
        glVertex3d(0, 200, -200);
        glVertex3d(0, 200, 200);
        glVertex3d(0, -200, 200);
        glEnd();
        glPopMatrix();
        video.UnbindProjection(1);
        glActiveTexture(GL_TEXTURE0);
        glFinish();
    }

    void ExpectQuadrants(const char *what) {
        // Screen x runs east, y north; the footprint is 300 m of 400 m.
        struct Probe {
            int x, y;
            uint32_t rgba;
        };
        // 400 m over 64 pixels is 6.25 m a pixel, and the default 53 degree field seen from 300 m
        // covers 2 * 300 * tan(26.5), about 299 m, so pixels 8 to 56. The probes at 20 and 44 lie
        // about 72 m west and 78 m east of the middle, well inside their quadrants.
        const Probe probes[] = {{20, 44, 0xFF0000FFu},
                                {44, 44, 0x00FF00FFu},
                                {20, 20, 0x0000FFFFu},
                                {44, 20, 0xFFFFFFFFu}};
        for (const Probe &p : probes) {
            // Setting the alpha bits on the read pixel limits the comparison to colour.
            const uint32_t pixel = m_target.PixelRGBA(p.x, p.y) | 0xFFu;
            EXPECT_EQ(pixel, p.rgba) << what << " at " << p.x << ", " << p.y << std::hex
                                     << " got " << pixel;
        }
    }

    test::OffscreenTarget m_target{kSize, kSize};
    test::TempFolder m_folder;
};

TEST_F(TerrainVideoProjectionTest, AnImageLandsInItsFootprintTheRightWayRound) {
    CTerrainVideo video;
    Place(video);
    DrawGround(video);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureCurrent);
    ExpectQuadrants("image");
    video.DeleteOldTextures();
}

// A window whose terrain opacity and underground camera the test sets.
class ProjectorWindow : public StubSceneWindow {
public:
    double GetTerrainOpacity() const override { return opacity; }
    bool AllowsCameraUnderground() const override { return underground; }
    double opacity = 1.0;
    bool underground = false;
};

TEST_F(TerrainVideoProjectionTest, TheProjectorHidesInASeeThroughTerrainAndItsLinesReachOnBelow) {
    // Declared before the video, which is given its address, so the window is destroyed after it.
    ProjectorWindow window;
    CTerrainVideo video(&window, HeightAbsolute, L"projector");
    Place(video);
    // At about 6.25 m of ground a pixel, the default length of 5 m could cover less than one
    // pixel.
    video.SetProjectorLength(100.0);
    // Each call loads the view afresh before drawing; the zero expected at opacity 0.5 relies on
    // nothing being left from the earlier drawing. The count is of pixels that differ from opaque
    // black.
    auto painted = [&] {
        test::LoadTopDownView(1000, 400, false);
        video.Draw();
        glFinish();
        return m_target.CountPixelsOtherThan(0x000000FFu);
    };
    const int shown = painted();
    EXPECT_GT(shown, 0);
    window.opacity = 0.5;
    EXPECT_EQ(painted(), 0);
    // Lines 2000 m longer run out of the picture's middle towards its edges.
    window.opacity = 1.0;
    window.underground = true;
    EXPECT_GT(painted(), shown);
    video.DeleteOldTextures();
}

TEST_F(TerrainVideoProjectionTest, AnAnimatedGifProjectsTheFrameOfTheFrameClock) {
    CTextureManager &textures = CTextureManager::Instance();
    textures.InitStagingPool();
    test::WriteFileBytes(m_folder.Path() / "spin.gif",
                         test::SolidFramesGIF(8, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
    CTerrainVideo video;
    ASSERT_TRUE(video.SetVideoFileName((m_folder.Path() / "spin.gif").wstring()));
    video.SetPosition(0.0, 0.0, 300.0, 0.0, -90.0, 0.0, 0);
    video.UpdateRenderData();
    std::atomic<uint32_t> &clock = g_frameTime();
    const uint32_t previous = clock.load();
    // The first bind stages the frames; they show once uploaded.
    DrawGround(video);
    // Until the upload the ground stays white, so frames still waiting must not darken or tint it.
    EXPECT_EQ(m_target.PixelRGBA(20, 44) | 0xFFu, 0xFFFFFFFFu);
    textures.Update();
    // Each frame lasts 100 ms and the cycle 300 ms. 120 falls in the second frame, 299 is the last
    // moment of the third, and 330 wraps to 30, back in the first.
    const struct {
        uint32_t time;
        uint32_t rgba;
    } cases[] = {{0, 0xFF0000FFu}, {120, 0x00FF00FFu}, {299, 0x0000FFFFu}, {330, 0xFF0000FFu}};
    for (const auto &c : cases) {
        clock = c.time;
        DrawGround(video);
        EXPECT_EQ(m_target.PixelRGBA(20, 44) | 0xFFu, c.rgba) << c.time << std::hex << " got "
                                                               << m_target.PixelRGBA(20, 44);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The frame clock is shared by the whole process, so later tests need its old value back.
    clock = previous;
    video.Release();
}

// The picture lies over the ground by its opacity, for every kind of
// picture, also a GIF whose frames let their pixels go once uploaded and
// share their textures with any other user of the file; back at 1 it covers
// the ground again. Outside the footprint the ground stays as it is.
TEST_F(TerrainVideoProjectionTest, TheOpacityBlendsThePictureOverTheGroundForImagesAndGifs) {
    CTextureManager &textures = CTextureManager::Instance();
    textures.InitStagingPool();
    test::WriteFileBytes(m_folder.Path() / "spin.gif",
                         test::SolidFramesGIF(8, 8, {{255, 0, 0}, {0, 255, 0}}));
    // The GIF's first frame, red as the image's north-west.
    std::atomic<uint32_t> &clock = g_frameTime();
    const uint32_t previous = clock.exchange(0);
    for (const char *file : {"quadrants.png", "spin.gif"}) {
        CTerrainVideo video;
        ASSERT_TRUE(video.SetVideoFileName((m_folder.Path() / file).wstring())) << file;
        video.SetPosition(0.0, 0.0, 300.0, 0.0, -90.0, 0.0, 0);
        video.UpdateRenderData();
        // This first drawing stages the GIF's frames and the Update after it uploads them. Without
        // the pair, the first opacity case would find plain white ground for the GIF.
        DrawGround(video);
        textures.Update();
        // Red over white leaves 255 * (1 - opacity) in green and blue: 127.5 at 0.5, about 191 at
        // 0.25 and 0 at 1. Red is full in both layers, so it must stay 0xFF throughout, which
        // shows that blending does not darken.
        const struct {
            double opacity;
            int greenAndBlue; // red over white ground
        } cases[] = {{0.5, 0x7F}, {0.25, 0xBF}, {1.0, 0x00}};
        for (const auto &c : cases) {
            video.SetVideoOpacity(c.opacity);
            DrawGround(video);
            const uint32_t pixel = m_target.PixelRGBA(20, 44);
            EXPECT_EQ(pixel >> 24, 0xFFu) << file << " at opacity " << c.opacity;
            EXPECT_NEAR(int((pixel >> 16) & 0xFF), c.greenAndBlue, 2) << file << " " << c.opacity;
            EXPECT_NEAR(int((pixel >> 8) & 0xFF), c.greenAndBlue, 2) << file << " " << c.opacity;
            // The ground beyond the 300 m footprint, and its alpha, stay white.
            EXPECT_EQ(m_target.PixelRGBA(1, 1), 0xFFFFFFFFu) << file;
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << file;
        video.Release();
        video.DeleteOldTextures();
    }
    clock = previous;
}

// The names of the GL textures alive in the test's context.
std::vector<GLuint> LiveTextureNames() {
    std::vector<GLuint> names;
    // glIsTexture is true only for names that have been bound as textures, and 0 is never one. The
    // scan ends at 255, so a texture with a higher name would go unnoticed.
    for (GLuint name = 1; name < 256; ++name)
        if (glIsTexture(name))
            names.push_back(name);
    return names;
}

// A video leaves the tree through its release on a render thread, and is
// deleted right after: the picture and the faded frames go with the release.
TEST_F(TerrainVideoProjectionTest, TheReleaseDeletesThePictureAndTheFadedFrames) {
    // Taken before the video draws, so textures that belong to the target or the context appear in
    // both lists and cancel out.
    const std::vector<GLuint> before = LiveTextureNames();
    CTerrainVideo video;
    Place(video);
    DrawGround(video);
    ASSERT_EQ(video.GetPictureState(), CTerrainVideo::PictureCurrent);
    // Without this check the final comparison would also pass if drawing had created nothing to
    // delete.
    ASSERT_NE(LiveTextureNames(), before) << "the picture made no texture";
    video.Release();
    EXPECT_EQ(LiveTextureNames(), before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TerrainVideoProjectionTest, AVideoFrameLandsTheSameWayRound) {
    CTerrainVideo video;
    // Opening the image in Place comes first because a frame is refused while no medium is open.
    // The sample then takes the image's place.
    Place(video);
    // The same picture as the graph hands frames: BGR, bottom-up.
    const std::vector<uint8_t> rgb = Quadrants(8);
    std::vector<uint8_t> bgr(rgb.size());
    // The row is mirrored and the channel order reversed. The red byte of the top left pixel,
    // index 0, moves to row 7, channel 2, which is (7 * 8 + 0) * 3 + 2 = 170.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[(size_t(7 - y) * 8 + x) * 3 + c] = rgb[(size_t(y) * 8 + x) * 3 + (2 - c)];
    IMediaSample sample(bgr.data(), bgr.size());
    ASSERT_EQ(video.DoRenderSample(&sample, 8, 8), 0);
    DrawGround(video);
    ExpectQuadrants("frame");
    // A second frame of the same size refreshes the texture in place.
    ASSERT_EQ(video.DoRenderSample(&sample, 8, 8), 0);
    // Because the size is unchanged, the state is PictureRefresh and not PictureCreate.
    EXPECT_EQ(video.GetPictureState(), CTerrainVideo::PictureRefresh);
    DrawGround(video);
    ExpectQuadrants("refreshed frame");
    video.DeleteOldTextures();
}

TEST_F(TerrainVideoProjectionTest, ATileBindsNoMoreVideosThanItHasUnitsAndSkipsTransparentOnes) {
    SceneTestWindow window;
    WideView view(Vector3D(R + 1000.0, 0.0, 0.0));
    CullVisitor cull(&window);
    CullingViewScope scope(&view);
    CTerrainVideo videos[5];
    for (CTerrainVideo &video : videos) {
        Place(video);
        // Puts the range far beyond the view's 1000 m, so that distance cannot be why a video is
        // left out of the count.
        video.SetMaxVisibilityDistance(1e7);
    }
    // The fifth video is transparent, so the cull pass collects four of the five.
    videos[4].SetVideoOpacity(0.0);
    for (CTerrainVideo &video : videos)
        video.accept(cull);
    ASSERT_EQ(cull.GetTerrainVideos().size(), 4u);
    GLCapabilities &caps = GetGLCapabilities();
    const int32_t units = caps.textureUnits.load();
    // Three units leave 1 and 2 for videos, as unit 0 belongs to the ground. Two of the four
    // collected videos get a unit, and unit 3 must stay off.
    caps.textureUnits = 3;
    {
        // BindTerrainVideoUnits is given only a place and a sphere; this scope supplies the videos
        // that the cull pass collected, so it must be alive around both bind and unbind.
        TerrainProjectorScope projectors(cull);
        BindTerrainVideoUnits(Vector3D(R, 0, 0), BoundingSphere(Vector3D(R, 0, 0), 300.0f));
        for (int unit = 1; unit <= 3; ++unit) {
            // glIsEnabled answers for the active unit, so each unit is selected before it is
            // asked.
            glActiveTexture(GL_TEXTURE0 + unit);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, unit < 3) << unit;
        }
        glActiveTexture(GL_TEXTURE0);
        UnbindTerrainVideoUnits();
        glActiveTexture(GL_TEXTURE1);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        glActiveTexture(GL_TEXTURE0);
    }
    // The capabilities are global. No ASSERT stands between the change and this line, so a failed
    // expectation still reaches it.
    caps.textureUnits = units;
    for (CTerrainVideo &video : videos) {
        video.Release();
        video.DeleteOldTextures();
    }
}

class TerrainVideoFactoryTest : public SceneTest {};

TEST_F(TerrainVideoFactoryTest, TheFactoryPlacesTheProjectorEvenWhenTheFileFails) {
    test::TempFolder folder;
    test::WriteFileBytes(folder.Path() / "x.png", test::EncodePNG(4, 2, 3));
    struct Case {
        std::wstring file;
        int32_t pictureState;
    };
    // A file that opens, one that is missing and no file at all: each must yield a placed video,
    // and only the first has a picture.
    const Case cases[] = {{(folder.Path() / "x.png").wstring(), CTerrainVideo::PictureCreate},
                          {(folder.Path() / "missing.avi").wstring(), CTerrainVideo::PictureNone},
                          {L"", CTerrainVideo::PictureNone}};
    for (const Case &c : cases) {
        CTerrainVideo *video = ObjectManager::CreateVideoOnTerrain(
            Window(), c.file.c_str(), Vector3D(10.0, 20.0, 500.0), 30.0, -60.0, HeightAbsolute,
            "__ROOT__", L"projector");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->GetPictureState(), c.pictureState);
        double x, y, z, yaw, pitch, roll;
        video->GetPosition(x, y, z, yaw, pitch, roll);
        EXPECT_NEAR(x, 10.0, 1e-9);
        // Near 6.4 million metres neighbouring doubles lie about 1e-9 m apart, so an altitude
        // worked back from world coordinates needs a wider tolerance than the angles.
        EXPECT_NEAR(z, 500.0, 1e-6);
        EXPECT_NEAR(yaw, 30.0, 1e-9);
        EXPECT_NEAR(pitch, -60.0, 1e-9);
        EXPECT_TRUE(video->GetRenderDataDirty());
    }
    // The empty file name was accepted under __ROOT__ above, so the null here comes from the
    // unknown parent name.
    EXPECT_EQ(ObjectManager::CreateVideoOnTerrain(Window(), L"", Vector3D(), 0, 0, HeightAbsolute,
                                                  "missing", L""),
              nullptr);
}

} // namespace
