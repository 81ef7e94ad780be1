/*
 * Draws terrain into offscreen targets and checks the pixels, depths and engine state that result.
 * The base world image gives each root cell its own colour, so one pixel read back tells which
 * cell was drawn there. A frame goes through DrawFrame, which holds the driver lock while it
 * clears, loads the camera's matrices and lets the engine update and draw. A valid target has to
 * exist before any other GL work, and engine nodes and textures are released while it is still
 * alive. The last tests go through the terrain manager instead, for tile requests, ground heights
 * and rays.
 */
#include "terrain/CTerrainLodEngine.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gl/DriverLock.h"
#include "render/CTextureManager.h"
#include "render/TextureFormat.h"
#include "support/OffscreenTarget.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TerrainCamera.h"
#include "terrain/TilePyramid.h"

namespace {

using test::TerrainCamera;

constexpr int kSize = 256;

// A 2048 x 1024 world image whose 256-pixel cell (c, r) is (32c, 64r, 128):
// cell (c, r) is root c + 8r.
GLuint MakeWorldTexture() {
    std::vector<uint8_t> pixels(2048 * 1024 * 4);
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 2048; ++x) {
            uint8_t *p = &pixels[4 * (y * 2048 + x)];
            // Integer division gives the cell: x = 1100 is column 4 and red 128, y = 300 is row 1
            // and green 64.
            p[0] = static_cast<uint8_t>(32 * (x / 256));
            p[1] = static_cast<uint8_t>(64 * (y / 256));
            p[2] = 128;
            p[3] = 255;
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is uploaded, and the default minifying filter would need mipmaps. Nearest
    // sampling also keeps neighbouring cells from blending, so colours can be compared almost
    // exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// One frame as the scene's terrain pass draws it, under the driver lock as a
// window's frame is.
void DrawFrame(CTerrainLodEngine &engine, const TerrainCamera &camera, int width, int height) {
    platform::gl::DriverLock driver;
    // Black can stand for the background because the world image has blue 128 in all its cells.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera.LoadGLMatrices(width, height);
    camera.Frame(engine);
    // Waits for the drawing to complete while the lock is still held.
    glFinish();
}

struct Rgb {
    int r, g, b;
};

Rgb Pixel(const test::OffscreenTarget &target, int x, int y) {
    // Red is in the top byte: 0x804080FF reads as (128, 64, 128).
    const uint32_t p = target.PixelRGBA(x, y);
    return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF)};
}

class TerrainDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.IsValid());
        CTextureManager::Instance().InitStagingPool();
        worldTexture = MakeWorldTexture();
        ASSERT_TRUE(engine.Init());
        engine.SetBaseGlobeTexture(worldTexture);
    }
    // Runs before the members are destroyed, so the target's context is still there for these GL
    // calls.
    void TearDown() override {
        engine.FreeNodes();
        glDeleteTextures(1, &worldTexture);
    }

    // Declared before the engine, so it is constructed first and destroyed last.
    test::OffscreenTarget target{kSize, kSize};
    GLuint worldTexture = 0;
    CTerrainLodEngine engine;
    // 20,000 km above (22.5 E, 22.5 N), looking at the globe's centre.
    const TerrainCamera camera = TerrainCamera::Above(22.5, 22.5, 2e7);
};

TEST_F(TerrainDrawing, RootsWithoutImagesShowTheirCellOfTheWorldImage) {
    for (int f = 0; f < 5; ++f)
        DrawFrame(engine, camera, kSize, kSize);
    const Rgb centre = Pixel(target, kSize / 2, kSize / 2);
    // 22.5 E is (22.5 + 180) / 45 = 4.5 columns from the west and 22.5 N is (90 - 22.5) / 45 = 1.5
    // rows from the north: the middle of cell (4, 1), whose colour is (128, 64, 128).
    EXPECT_NEAR(centre.r, 128, 1);
    EXPECT_NEAR(centre.g, 64, 1);
    EXPECT_NEAR(centre.b, 128, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

float DepthAt(int x, int y) {
    // Starts outside the depth range, so a read that returns nothing cannot pass for the cleared
    // 1.0.
    float depth = -1.0f;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

TEST_F(TerrainDrawing, FlatTerrainLeavesTheDepthBufferAlone) {
    DrawFrame(engine, camera, kSize, kSize);
    // 1.0 is the value the frame cleared to, so exact equality means that nothing wrote depth
    // here.
    EXPECT_EQ(DepthAt(kSize / 2, kSize / 2), 1.0f);
    // With heights shown, the same view must write a depth nearer than the cleared one.
    engine.SetShowDEM(1);
    DrawFrame(engine, camera, kSize, kSize);
    EXPECT_LT(DepthAt(kSize / 2, kSize / 2), 1.0f);
}

TEST_F(TerrainDrawing, WireframeShowsTheBackgroundBetweenEdges) {
    engine.SetWireframe(true);
    DrawFrame(engine, camera, kSize, kSize);
    const std::vector<uint8_t> pixels = target.ReadRGBA();
    int background = 0, terrain = 0;
    for (int y = kSize / 2 - 32; y < kSize / 2 + 32; ++y) {
        for (int x = kSize / 2 - 32; x < kSize / 2 + 32; ++x) {
            const uint8_t *p = &pixels[4 * (y * kSize + x)];
            (p[0] == 0 && p[1] == 0 && p[2] == 0 ? background : terrain)++;
        }
    }
    // Of the block's 4096 pixels more than 1024 must stay black, which filled triangles would not
    // allow; the lower bound on terrain rules out an empty frame.
    EXPECT_GT(background, 64 * 64 / 4);
    EXPECT_GT(terrain, 64);
}

// Tiles of tile level 5 around a point, one per orientation.
std::array<CTerrainDiamond *, 4> Level5TilesByOrientation(CTerrainLodEngine &engine) {
    // Starts as null pointers. The first level 5 tile met for an orientation keeps the slot, and
    // an orientation without one stays null for the caller to check.
    std::array<CTerrainDiamond *, 4> tiles{};
    for (const auto &[id, tile] : engine.TileMap())
        if (tile->TileLevel() == 5 && !tiles[tile->orientation])
            tiles[tile->orientation] = tile;
    return tiles;
}

TEST_F(TerrainDrawing, TileBorrowsTheNearestUploadedAncestorImage) {
    // Each frame is about 8 percent lower than the one before, so the engine refines step by step;
    // frame 40 is at about 775 km.
    for (int f = 0; f <= 80; ++f)
        DrawFrame(engine, TerrainCamera::Above(22.5, 22.5, test::GeometricStep(2e7, 3e4, f, 80)),
                  kSize, kSize);
    const auto tiles = Level5TilesByOrientation(engine);
    for (int o = 0; o < 4; ++o)
        ASSERT_NE(tiles[o], nullptr) << "orientation " << o;

    CTerrainDiamond *tile = tiles[0];
    // Two steps along a0 lead two tile levels up, from 5 to 3.
    CTerrainDiamond *ancestor = tile->a0->a0;
    ASSERT_EQ(ancestor->TileLevel(), 3);
    std::vector<uint8_t> image(256 * 256 * 4, 200);
    ASSERT_TRUE(ancestor->texture.LoadData(256, 256, kTextureRGBAMipmapped, image.data(),
                                           int(image.size()), nullptr));
    // The loaded image is expected to be available only once the texture manager has had its
    // update.
    CTextureManager::Instance().Update();
    ASSERT_TRUE(ancestor->texture.Available());
    bool fromTile = false;
    // The search has to pass the tile itself and the level 4 tile between them, neither of which
    // was given an image here.
    EXPECT_EQ(CTerrainDiamond::FindTextureOwner(tile, fromTile), ancestor);
    EXPECT_TRUE(fromTile);

    // The matrix picks the tile's sixteenth of the ancestor's image.
    for (CTerrainDiamond *t : tiles) {
        SCOPED_TRACE("orientation " + std::to_string(t->orientation));
        float m[16];
        CTerrainDiamond::ComputeTextureMatrix(*t, *t->a0->a0, m);
        static constexpr float kCornerUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; // a0 p0 a1 p1
        // Which corner lies north-west depends on the tile's orientation, so it is looked up
        // rather than assumed.
        const int nw = t->CompassCorner(CTerrainDiamond::kNorthWest);
        const int se = t->CompassCorner(CTerrainDiamond::kSouthEast);
        // Applies the matrix to (u, v, 0, 1) in OpenGL's column order, with the translation in
        // elements 12 and 13.
        auto map = [&](int corner, float &s, float &tt) {
            const float u = kCornerUv[corner][0], v = kCornerUv[corner][1];
            s = m[0] * u + m[4] * v + m[12];
            tt = m[1] * u + m[5] * v + m[13];
        };
        float s, tt;
        map(nw, s, tt);
        // Two levels down, the ancestor's image splits into 4 x 4 parts. A tile with x = 6 is in
        // column 6 % 4 = 2, so s runs from 0.5 at its north-west corner to 0.75 at its south-east
        // one.
        EXPECT_NEAR(s, (t->x % 4) / 4.0f, 1e-5);
        EXPECT_NEAR(tt, (t->y % 4) / 4.0f, 1e-5);
        map(se, s, tt);
        EXPECT_NEAR(s, (t->x % 4) / 4.0f + 0.25f, 1e-5);
        EXPECT_NEAR(tt, (t->y % 4) / 4.0f + 0.25f, 1e-5);
    }
}

// Each window has its own engine and context; both refine and draw at once,
// and closing one leaves the other drawing.
TEST(TerrainDrawingWindows, TwoWindowsDrawAtOnce) {
    std::atomic<bool> secondClosed{false};
    // Each thread writes one of these, and they are read only after both joins, so they need no
    // lock.
    Rgb firstAfterClose{}, secondBeforeClose{};
    auto window = [&](bool first) {
        // However the second window ends, the first stops waiting for it.
        struct Closing {
            std::atomic<bool> *flag;
            ~Closing() {
                if (flag)
                    *flag = true;
            }
        } closing{first ? nullptr : &secondClosed};
        // Each window's GL work goes under the driver lock, as the render
        // threads' does: the two engines live and draw side by side, their
        // frames taking turns inside the driver.
        std::optional<platform::gl::DriverLock> driver;
        driver.emplace();
        test::OffscreenTarget target(128, 128);
        ASSERT_TRUE(target.IsValid());
        const GLuint world = MakeWorldTexture();
        CTerrainLodEngine engine;
        ASSERT_TRUE(engine.Init());
        engine.SetBaseGlobeTexture(world);
        // Released here because DrawFrame takes the lock for each frame, which lets the two
        // windows alternate.
        driver.reset();
        for (int f = 0; f <= 40; ++f) {
            // The first window moves 40 degrees east and the second 20 degrees west, so the
            // engines refine different tiles.
            const double lon = first ? 22.5 + f : 22.5 - f * 0.5;
            DrawFrame(engine, TerrainCamera::Above(lon, 22.5, test::GeometricStep(2e7, 2e6, f, 40)),
                      128, 128);
        }
        if (!first) {
            DrawFrame(engine, TerrainCamera::Above(22.5, 22.5, 2e7), 128, 128);
            // Held until the lambda returns. The lock was declared before the target and the
            // engine, so both are destroyed under it.
            driver.emplace();
            secondBeforeClose = Pixel(target, 64, 64);
            engine.FreeNodes();
            glDeleteTextures(1, &world);
            return;
        }
        // The first window holds no lock while it waits; otherwise the second could never finish
        // closing.
        while (!secondClosed)
            std::this_thread::yield();
        for (int f = 0; f < 10; ++f)
            DrawFrame(engine, TerrainCamera::Above(22.5, 22.5, 2e7), 128, 128);
        driver.emplace();
        firstAfterClose = Pixel(target, 64, 64);
        engine.FreeNodes();
        glDeleteTextures(1, &world);
    };
    std::thread a(window, true), b(window, false);
    a.join();
    b.join();
    for (const Rgb &p : {firstAfterClose, secondBeforeClose}) {
        EXPECT_NEAR(p.r, 128, 1);
        EXPECT_NEAR(p.g, 64, 1);
        EXPECT_NEAR(p.b, 128, 1);
    }
}

} // namespace

namespace {

// Choosing the imagery layer only stores it; the facade's one invalidation
// then asks for the imagery of the tiles and not their heights (a second one
// while the first is pending would ask for both).
TEST(TerrainManagerEngine, ChoosingTheImageryLayerLeavesTheRequestsToTheCaller) {
    test::OffscreenTarget target(16, 16);
    ASSERT_TRUE(target.IsValid());
    CTerrainManager manager;
    manager.Init();
    CTerrainLodEngine &engine = manager.GetLodEngine();
    int64_t id = 0;
    uint8_t image = 0, heights = 0;
    // Empties the queue of whatever Init asked for, so the counts below come from the calls under
    // test alone.
    while (engine.PopTileRequest(id, image, heights)) {
    }
    manager.SetDOMLayer(3);
    EXPECT_EQ(manager.GetDOMLayer(), 3);
    EXPECT_EQ(engine.PendingRequests(), 0);
    engine.InvalidateTiles(1);
    // One request for each of the 32 roots, the only tiles there are before a frame is drawn.
    EXPECT_EQ(engine.PendingRequests(), 32);
    while (engine.PopTileRequest(id, image, heights)) {
        EXPECT_EQ(image, 1);
        EXPECT_EQ(heights, 0);
    }
    manager.Destroy();
}

TEST(TerrainManagerEngine, StartsTheEngineAndAnswersGroundHeightsFromIt) {
    test::OffscreenTarget target(16, 16);
    ASSERT_TRUE(target.IsValid());
    CTerrainManager manager;
    // Set before Init, and the engine must still report it afterwards. Only the number is
    // compared; no texture of that name is made.
    manager.SetBaseGlobeTexture(7);
    manager.Init();
    CTerrainLodEngine &engine = manager.GetLodEngine();
    EXPECT_EQ(engine.TileMap().size(), 32u);
    EXPECT_EQ(engine.GetBaseGlobeTexture(), 7u);

    std::array<float, 289> grid{};
    grid.fill(100.0f);
    // The root number is in the id's top byte. 10 E, 10 N falls in column 4 of row 1, which is
    // root 4 + 8 = 12.
    engine.Root(PyrIDFromCoord(10 * M_PI / 180, 10 * M_PI / 180, 0) >> 56)
        ->ApplyHeights(grid.data());
    // Radians, as the scene passes them.
    const double ten = 10 * M_PI / 180;
    EXPECT_NEAR(manager.GetGroundHeight(ten, ten, 0), 100.0, 1e-4);
    EXPECT_NEAR(manager.GetGroundHeight(ten, ten, 1), 100.0, 1e-4);
    // 100 W belongs to another root, which was given no heights, so the answer is exactly 0.
    EXPECT_EQ(manager.GetGroundHeight(-100 * M_PI / 180, ten, 0), 0.0);

    // Rays meet the drawn roots, raised by the heights just loaded.
    engine.SetShowDEM(1);
    engine.UpdateAndDraw();
    // Dividing by the globe's radius makes this a unit vector from the centre through the point.
    const kmt::Vector3D up =
        TerrainWorldPosition(10 * M_PI / 180, 10 * M_PI / 180, 0.0) / 6378137.0;
    kmt::Vector3D hit;
    ASSERT_TRUE(manager.IntersectRay(up * 2e7, up * -1.0, hit));
    // A chord over one sixteenth of a 45-degree root sinks about 1.9 km below the sphere at its
    // middle, hence the wide tolerance.
    EXPECT_NEAR(hit.Length(), 6378137.0 + 100.0, 1e4) << "a root's chords lie below the sphere";
    EXPECT_FALSE(manager.IntersectRay(up * 2e7, up, hit)) << "pointing away";
    // The engine belongs to the manager, which is still alive, so the reference can be used after
    // this call.
    manager.Destroy();
    EXPECT_FALSE(engine.IsEnabled());
}

} // namespace
