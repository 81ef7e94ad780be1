// Tile composition on the terrain loader thread: the terrain's own tiles,
// the imagery layers in order, ancestors where the tile has nothing, draped
// objects and terrain modifiers, all through the shared null data engine.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "TerrainStoreDouble.h"
#include "core/MathConstants.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/TerrainPackage.h"
#include "platform/text/Utf16.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "raster/RasterTestData.h"
#include "scene/IOverlayDrawable.h"
#include "support/TempFolder.h"
#include "terrain/CImageryLayer.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/CTerrainManager.h"
#include "terrain/CTerrainRegion.h"
#include "terrain/TilePyramid.h"

namespace {

using kmt::Vector2D;
using tile_pyramid::MakeTileId;
using Pixel = std::array<uint8_t, 4>;

constexpr int kLayerId = 9;
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x91));
// The tile under test and its parent.
const int64_t kTile = MakeTileId(12, 5, 7, 0);
const int64_t kParent = MakeTileId(12, 4, 3, 0);

std::vector<uint8_t> Uniform(Pixel p) {
    std::vector<uint8_t> image(SCachedDOM::kBytes);
    for (size_t i = 0; i < image.size(); i += 4)
        std::memcpy(&image[i], p.data(), 4);
    return image;
}

// Pixel (i, j), j counted from the south edge, of a composed image.
Pixel At(const uint8_t *image, int i, int j) {
    const uint8_t *p = image + (size_t(255 - j) * 256 + size_t(i)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A draped object over a rectangle (radians) that leaves the given items
// (canvas pixels, grid coordinates for height items) in each tile it
// touches.
class TestDrape : public IOverlayDrawable {
public:
    TestDrape(GeoRect area, std::function<void(COverlayBufferObject &)> items,
              bool modifier = false)
        : m_area(area), m_items(std::move(items)), m_modifier(modifier) {}
    bool Cull(GeoRect *tile) override {
        return tile->west < m_area.east && m_area.west < tile->east && tile->south < m_area.north &&
               m_area.south < tile->north;
    }
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &buffer) override {
        if (m_items)
            m_items(buffer);
    }
    bool ModifiesTerrainHeights() const override { return m_modifier; }

private:
    GeoRect m_area;
    std::function<void(COverlayBufferObject &)> m_items;
    bool m_modifier;
};

GeoRect Inside(int64_t tile) {
    GeoRect rect = GetRect(tile_pyramid::TileIdRoot(tile), tile_pyramid::TileIdLevel(tile),
                           tile_pyramid::TileIdX(tile), tile_pyramid::TileIdY(tile));
    const double inset = (rect.east - rect.west) / 4;
    return {rect.west + inset, rect.east - inset, rect.south + inset, rect.north - inset};
}

std::vector<Vector2D> Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A red square over canvas pixels 100..150.
void RedSquare(COverlayBufferObject &buffer) {
    OverlayDrawItem item(OverlayDrawItem::kFill, "square");
    item.points = Square(100, 100, 150, 150);
    item.secondColor = 0xFF0000FFu;
    buffer.AddItem(item);
}

// Sets the samples of the grid's south-west quarter to 500 m.
void RaiseQuarter(COverlayBufferObject &buffer) {
    OverlayDrawItem item(OverlayDrawItem::kSetHeight, "modifier");
    item.points = Square(-0.5, -0.5, 8.5, 8.5);
    item.width = 500.0;
    buffer.AddItem(item);
}

// What a composition case sets up; anything left empty is absent.
struct Setup {
    Pixel terrainLevel3{};      // the terrain's image at the tile's level-3 ancestor
    bool terrainDEM = false;    // the terrain's heights for the tile (all 40 m)
    bool connect = false;       // connect a terrain even without data
    std::vector<Pixel> layers{}; // imagery layers with the tile's own image, bottom first
    bool drapeInSibling = false; // a draped object touching only the parent
    bool drapeInTile = false;   // the red square on the tile
    bool modifier = false;      // a terrain modifier on the tile
    Pixel worldImage{};         // the world image, all of one colour
};

// One tile composed for a case: a terrain manager of its own with the
// sources of the setup.
class Composition {
public:
    explicit Composition(const std::filesystem::path &raster) : m_rasterPath(raster) {
        EXPECT_TRUE(m_terrain.GetTileCache().SetUp());
        EXPECT_TRUE(m_terrain.GetOverlayManager().SetUp());
        CImageryLayer::InitImageryLayerEnvironment(&m_terrain);
    }
    ~Composition() {
        for (auto &drape : m_drapes)
            m_terrain.GetOverlayManager().RemoveDrawable(drape.get());
        m_layers.clear();
        CImageryLayer::DestroyImageryLayerEnvironment(&m_terrain);
        m_terrain.Destroy();
        for (Raster::FileRasterSource *source : m_sources)
            source->Release();
    }

    void Apply(const Setup &s) {
        if (s.worldImage[3] != 0) {
            const std::vector<uint8_t> tile = Uniform(s.worldImage);
            std::vector<uint8_t> world;
            for (int i = 0; i < 32; ++i)
                world.insert(world.end(), tile.begin(), tile.end());
            // 32 tiles' worth of pixels, read as the 2048 x 1024 image.
            m_terrain.SetBaseGlobeImage(world.data(), 2048, 1024);
        }
        const bool level3 = s.terrainLevel3[3] != 0;
        if (level3 || s.terrainDEM || s.connect)
            Connect(s);
        for (const Pixel &p : s.layers)
            AddLayer(p);
        if (s.drapeInSibling)
            AddDrape(Inside(MakeTileId(12, 5, 6, 0)), nullptr, false);
        if (s.drapeInTile)
            AddDrape(Inside(kTile), RedSquare, false);
        if (s.modifier)
            AddDrape(Inside(kTile), RaiseQuarter, true);
    }

    CTerrainManager &Terrain() { return m_terrain; }

private:
    // The terrain: its image at the tile's level-3 ancestor, its heights at
    // the tile.
    void Connect(const Setup &s) {
        const bool level3 = s.terrainLevel3[3] != 0;
        std::vector<CTerrainRegion::BlobRange> dem, dom;
        if (s.terrainDEM)
            dem.push_back({12, 5, {7, 7, 0, 0}});
        if (level3)
            dom.push_back({12, 3, {1, 1, 0, 0}});
        m_blob = CTerrainRegion::MakeBlob(dem, dom);
        if (level3) {
            const std::vector<uint8_t> image = Uniform(s.terrainLevel3);
            m_store.Put(kLayerId, 12, 3, 1, 0, TerrainPackage::Make({image.data()}, nullptr, 0));
        }
        if (s.terrainDEM) {
            std::array<float, 289> heights;
            heights.fill(40.0f);
            std::vector<uint8_t> buffer(TerrainPackage::kDEMBufferBytes);
            TerrainPackage::MakeDEMBuffer(heights.data(), buffer.data());
            m_store.Put(kLayerId, 12, 5, 7, 0,
                        TerrainPackage::Make({}, buffer.data(), buffer.size()));
        }
        TERRAININFO info;
        info.layerId = kLayerId;
        info.regionData = m_blob.data();
        info.regionSize = uint32_t(m_blob.size());
        m_terrain.ConnectTerrain(kWindow, info);
    }

    // A layer over the tile whose tile there is already in the scene's
    // imagery cache, as if read before.
    void AddLayer(Pixel p) {
        auto *source = Raster::FileRasterSource::CreateFileRasterSource(
            Raster::RasterSourceFile, platform::Utf8ToWide(m_rasterPath.string()), L"");
        m_sources.push_back(source);
        Raster::LRaster *raster = source->OpenRaster();
        ASSERT_NE(raster, nullptr);
        source->ForgetRaster(raster);
        std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(raster, 0, 1, 2));
        ASSERT_NE(layer, nullptr);
        const std::vector<uint8_t> image = Uniform(p);
        auto *slot =
            m_terrain.GetImageryCache().StoreLocked({kTile, layer->GetID()}, image.data());
        ASSERT_NE(slot, nullptr);
        slot->lock.Leave();
        m_terrain.AddImageryLayer(layer.get());
        m_layers.push_back(std::move(layer));
    }

    void AddDrape(GeoRect area, std::function<void(COverlayBufferObject &)> items, bool modifier) {
        m_drapes.push_back(std::make_unique<TestDrape>(area, std::move(items), modifier));
        m_terrain.GetOverlayManager().AddDrawable(m_drapes.back().get());
    }

    std::filesystem::path m_rasterPath;
    test::TerrainStoreDouble m_store;
    test::ScopedTerrainDataEngine m_engine{&m_store};
    std::vector<uint8_t> m_blob;
    CTerrainManager m_terrain;
    std::vector<Raster::FileRasterSource *> m_sources;
    std::vector<std::unique_ptr<CImageryLayer>> m_layers;
    std::vector<std::unique_ptr<TestDrape>> m_drapes;
};

class TileCompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        rastertest::EnsureGdal();
        // Fine enough for the tile's level to lie in the layer's region.
        rastertest::RasterRecipe recipe;
        recipe.width = recipe.height = 256;
        recipe.geoTransform = std::vector<double>{10, 1.0 / 256, 0, 45, 0, -1.0 / 256};
        recipe.value = [](int, int, int) { return 90; };
        ASSERT_TRUE(rastertest::MakeRaster(m_folder / "layer.tif", recipe));
    }
    std::filesystem::path RasterPath() const { return m_folder / "layer.tif"; }

    test::ScopedHostModuleFolder m_folder;
};

using Check = std::function<void(const uint8_t *image, const float *heights)>;

Check Everywhere(Pixel p) {
    return [p](const uint8_t *image, const float *) {
        for (auto [i, j] : {std::pair{0, 0}, {255, 255}, {17, 200}, {128, 128}})
            EXPECT_EQ(p, At(image, i, j)) << i << "," << j;
    };
}

struct CompositionCase {
    const char *name;
    Setup setup;
    uint8_t wantsImage, wantsHeights;
    bool image, heights;
    Check check;
};

TEST_F(TileCompositionTest, ComposesFromEverySourceInOrder) {
    const Pixel opaqueBlue{0, 0, 255, 255}, opaqueRed{255, 0, 0, 255};
    const Pixel ochre{200, 100, 50, 255};
    const CompositionCase cases[] = {
        {"nothing anywhere", {}, 1, 1, false, false, nullptr},
        {"heights only, despite imagery",
         {.terrainDEM = true, .layers = {opaqueRed}},
         0, 1, false, true,
         [](const uint8_t *, const float *h) { EXPECT_EQ(40.0f, h[100]); }},
        {"layer 2 lies over layer 1",
         {.layers = {opaqueBlue, opaqueRed}},
         1, 0, true, false, Everywhere({254, 0, 0, 255})},
        {"a layer tile over an empty canvas is copied, alpha included",
         {.connect = true, .layers = {{10, 20, 30, 77}}},
         1, 0, true, false, Everywhere({10, 20, 30, 77})},
        {"the ancestor's image under a drape touching the parent",
         {.terrainLevel3 = ochre, .drapeInSibling = true},
         1, 0, true, false, Everywhere({199, 99, 49, 255})},
        {"the drape painted over the ancestor's image",
         {.terrainLevel3 = ochre, .drapeInTile = true},
         1, 0, true, false,
         [](const uint8_t *image, const float *) {
             EXPECT_EQ((Pixel{255, 0, 0, 255}), At(image, 125, 125));
             EXPECT_EQ((Pixel{199, 99, 49, 255}), At(image, 20, 20));
         }},
        {"a connected terrain without imagery: the drape over the magnified world image",
         {.connect = true, .drapeInTile = true, .worldImage = ochre},
         1, 0, true, false,
         [](const uint8_t *image, const float *) {
             EXPECT_EQ((Pixel{255, 0, 0, 255}), At(image, 125, 125));
             EXPECT_EQ((Pixel{199, 99, 49, 255}), At(image, 20, 20));
         }},
        {"the same under a drape touching the parent",
         {.connect = true, .drapeInSibling = true, .worldImage = ochre},
         1, 0, true, false, Everywhere({199, 99, 49, 255})},
        {"only an ancestor's image, no drape: no image",
         {.terrainLevel3 = ochre}, 1, 1, false, false, nullptr},
        {"a modifier edits an all-zero grid",
         {.modifier = true},
         0, 1, false, true,
         [](const uint8_t *, const float *h) {
             EXPECT_EQ(500.0f, h[16 * 17 + 0]); // south-west corner
             EXPECT_EQ(500.0f, h[9 * 17 + 8]);  // the quarter's north-east sample
             EXPECT_EQ(0.0f, h[0]);             // north-west corner
             EXPECT_EQ(0.0f, h[16 * 17 + 16]);  // south-east corner
         }},
    };
    for (const CompositionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Composition composition(RasterPath());
        composition.Apply(c.setup);
        const uint8_t *image = nullptr;
        const float *heights = nullptr;
        uint8_t overlay = 9;
        composition.Terrain().BuildTileData(kTile, c.wantsImage, c.wantsHeights, image, heights,
                                            overlay);
        EXPECT_EQ(c.image, image != nullptr);
        EXPECT_EQ(c.heights, heights != nullptr);
        EXPECT_EQ(c.setup.drapeInTile || c.setup.modifier, overlay != 0);
        if (c.check && (image || heights))
            c.check(image, heights);
    }
}

} // namespace
