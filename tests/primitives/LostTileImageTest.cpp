// A tile image whose GL name the texture cache hands to another texture.
// The cache takes over a name not drawn for a few frames (the tiles of a
// place the camera left), and its old owner is left empty; when the camera
// comes back, the terrain asks for those tiles' images again instead of
// drawing them with the world image while it counts as settled.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DrapedTerrainWindow.h"
#include "core/FrameValues.h"
#include "render/CTexture.h"
#include "render/TextureFormat.h"

namespace {

using test::ClampedCircle;
using test::DrapedTerrainWindow;
using test::OnGround;
using test::Rgba;
using test::TerrainCamera;

constexpr double kLon = 10.546875, kLat = 44.296875;
const Rgba kWorld{128, 64, 128, 255};
const Rgba kRed{255, 0, 0, 255};
// The terrain's tile images: 256 pixels square, RGBA.
constexpr int kTileSide = 256;
constexpr unsigned char kTileFormat = 7;

bool Near(const Rgba &a, const Rgba &b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 2)
            return false;
    return true;
}

TEST(LostTileImageTest, TilesWhoseNamesWereTakenOverAskForTheirImagesAgain) {
    DrapedTerrainWindow window{128, kWorld};
    ASSERT_TRUE(window.IsValid());
    ClampedCircle circle{kLon, kLat, 20000.0, 0x0000FF};
    circle.AddToOverlay(window);
    const TerrainCamera camera = TerrainCamera::Above(kLon, kLat, 200000.0);
    ASSERT_TRUE(window.DrawUntilSettled(camera));
    ASSERT_TRUE(Near(window.PixelAt(camera, OnGround(kLon, kLat)), kRed));

    // The tiles stay undrawn for longer than a name is kept (the camera
    // looks elsewhere), then other textures of their size take every name
    // of that size, the free ones first and the tiles' own after them.
    CTextureManager &manager = CTextureManager::Instance();
    const uint32_t key = MakeTextureKey(kTileSide, kTileSide, kTileFormat);
    const int names = manager.GetInUseCount(key) + int(manager.GetFreeNameCount(key));
    ASSERT_GT(names, 0);
    g_frameNumber() += 10;
    const std::vector<uint8_t> pixels(size_t(kTileSide) * kTileSide * 4, 255);
    std::vector<std::unique_ptr<CTexture>> takers;
    {
        platform::gl::DriverLock driver;
        for (int i = 0; i < names; ++i) {
            takers.push_back(std::make_unique<CTexture>());
            ASSERT_TRUE(takers.back()->Create(false));
            ASSERT_TRUE(takers.back()->LoadData(kTileSide, kTileSide, kTileFormat, pixels.data(),
                                                int(pixels.size()), nullptr));
            manager.Update();
            ASSERT_TRUE(takers.back()->IsReady());
        }
    }
    EXPECT_EQ(manager.GetFreeNameCount(key), 0u);

    // Back at the place: the circle is drawn again from its tiles, not the
    // world image under it.
    ASSERT_TRUE(window.DrawUntilSettled(camera));
    window.DrawFrame(camera);
    const Rgba centre = window.PixelAt(camera, OnGround(kLon, kLat));
    EXPECT_TRUE(Near(centre, kRed)) << int(centre[0]) << " " << int(centre[1]) << " "
                                    << int(centre[2]);

    takers.clear();
    circle.RemoveFromOverlay(window);
}

} // namespace
