// Tile composition on the terrain loader thread (CTerrainManager::
// BuildTileData), tiles/s, against a memcpy of one tile image:
// - copy only: the terrain's own image and heights;
// - two imagery layers composed over the terrain's image;
// - derivation from the terrain's ancestor image at d = 1, 4 and 9 (a draped
//   object touching the parent asks for it);
// - the terrain's image plus five draped polygons and one terrain modifier.
// Every source is in its cache after the first tile, as on a settled view;
// composition itself allocates nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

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
#include "terrain/TerrainStoreDouble.h"
#include "terrain/TilePyramid.h"

namespace {

using tile_pyramid::MakeTileId;

constexpr int kLayer = 3;
constexpr int kRoot = 12;
constexpr int kLevel = 10;
// 7 << 5 is 224. It is even, so the tile at kX + 1 = 225 has the same parent, x = 112 one level
// up; the ancestor case relies on that to place its drape.
constexpr int kX = 7 << 5, kY = 0;
const int64_t kTile = MakeTileId(kRoot, kLevel, kX, kY);

// Four bytes per pixel, repeatable for a given seed: the first is noise, the second steps once
// every 256 pixels (1024 bytes) from the seed, the third is the pixel index modulo 256, and the
// last is the alpha unchanged.
std::vector<uint8_t> Image(int seed, uint8_t alpha) {
    std::vector<uint8_t> image(SCachedDOM::kBytes);
    std::mt19937 random(seed);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = uint8_t(random());
        image[i + 1] = uint8_t(i / 1024 + seed);
        image[i + 2] = uint8_t(i / 4);
        image[i + 3] = alpha;
    }
    return image;
}

// Four corners without a repeated first point. The third sits at half the width, so Ring(20, 20,
// 120, 200) gives (20,20), (120,20), (70,200), (20,200): one side is slanted, not a plain
// rectangle.
std::vector<kmt::Vector2D> Ring(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {(x0 + x1) / 2, y1}, {x0, y1}};
}

// A draped object over a rectangle that leaves its items in every tile it
// touches (canvas pixels; grid coordinates for a modifier).
class BenchDrape : public IOverlayDrawable {
public:
    BenchDrape(GeoRect area, std::vector<OverlayDrawItem> items, bool modifier)
        : m_area(area), m_items(std::move(items)), m_modifier(modifier) {}
    // True means the rectangles overlap, so the object takes part in the tile. The comparisons are
    // strict: a tile that only shares an edge with the area does not count.
    bool Cull(GeoRect *t) override {
        return t->west < m_area.east && m_area.west < t->east && t->south < m_area.north &&
               m_area.south < t->north;
    }
    // The same items go into each buffer whatever tile is being drawn, because their points are
    // relative to the tile and not geographic.
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &buffer) override {
        for (const OverlayDrawItem &item : m_items)
            buffer.AddItem(item);
    }
    bool ModifiesTerrainHeights() const override { return m_modifier; }

private:
    GeoRect m_area;
    std::vector<OverlayDrawItem> m_items;
    bool m_modifier;
};

GeoRect TileRect(int level, int x, int y) {
    return GetRect(kRoot, level, x, y);
}
// Shrinks the rectangle by an eighth of its width on all four sides, so a drape made from it
// cannot touch neighbouring tiles. A square of side 8 from 0 to 8 becomes 1 to 7.
GeoRect Inner(GeoRect r) {
    const double inset = (r.east - r.west) / 8;
    return {r.west + inset, r.east - inset, r.south + inset, r.north - inset};
}

enum Case { kCopy, kTwoLayers, kAncestor, kDrapes };

// A terrain manager with the sources of one case, every tile fetched once.
class Composer {
public:
    // The order matters: the store is filled and the region blob made before the terrain connects,
    // and layers and drapes are in place before the first build. d is read only for kAncestor.
    Composer(Case what, int d) {
        rastertest::EnsureGdal();
        m_terrain.GetTileCache().SetUp();
        m_terrain.GetOverlayManager().SetUp();
        CImageryLayer::InitImageryLayerEnvironment(&m_terrain);

        // Only the ancestor case stores its image above the built tile. With d = 4 the source is
        // level 6, x = 224 >> 4 = 14; with d = 9 it is level 1, x = 0. Otherwise the shift is 0
        // and the source is the tile itself.
        const int sourceLevel = what == kAncestor ? kLevel - d : kLevel;
        const int sx = kX >> (kLevel - sourceLevel), sy = kY >> (kLevel - sourceLevel);
        // Lower and upper bounds are equal, so the region holds exactly one tile.
        const CTerrainRegion::Range range{uint32_t(sx), uint32_t(sx), uint32_t(sy), uint32_t(sy)};
        // 17 by 17 samples that climb from 0 to 48 in steps of 3 and start again every 17, so the
        // surface is a slope and not flat.
        std::array<float, 289> heights;
        for (int i = 0; i < 289; ++i)
            heights[i] = float(i % 17) * 3.0f;
        std::vector<uint8_t> dem(TerrainPackage::kDEMBufferBytes);
        TerrainPackage::MakeDEMBuffer(heights.data(), dem.data());
        const std::vector<uint8_t> image = Image(1, 255);
        m_store.Put(kLayer, kRoot, sourceLevel, sx, sy,
                    TerrainPackage::Make({image.data()}, dem.data(), dem.size()));
        // The blob is a member declared before m_terrain, so the raw pointer put into info stays
        // valid until the manager is gone.
        m_blob = CTerrainRegion::MakeBlob({{kRoot, uint8_t(sourceLevel), range}},
                                          {{kRoot, uint8_t(sourceLevel), range}});
        TERRAININFO info;
        info.layerId = kLayer;
        info.regionData = m_blob.data();
        info.regionSize = uint32_t(m_blob.size());
        m_terrain.ConnectTerrain(reinterpret_cast<HWND>(uintptr_t(0x51)), info);

        // Seeds 10 and 11 make the two layers differ, and an alpha of 200 instead of 255 keeps
        // them from being fully opaque.
        if (what == kTwoLayers)
            for (int i = 0; i < 2; ++i)
                AddLayer(Image(10 + i, 200));
        if (what == kAncestor) {
            // Touches the tile's parent beside the tile, not the tile.
            const GeoRect sibling = Inner(TileRect(kLevel, kX + 1, kY));
            // The item list is empty, so this drape paints nothing; it matters only because its
            // area overlaps the parent. Inner keeps it off the edge shared with the built tile,
            // which therefore has no drape of its own.
            m_drapes.push_back(std::make_unique<BenchDrape>(sibling,
                                                            std::vector<OverlayDrawItem>{}, false));
        }
        if (what == kDrapes)
            AddDrapes();
        for (auto &drape : m_drapes)
            m_terrain.GetOverlayManager().AddDrawable(drape.get());
        Build(); // fills the caches and the drapes' items
    }
    // Drapes are taken out of the manager while they still exist, since it was given raw pointers.
    // Layers go before the imagery environment, the environment before the manager, and the file
    // sources last.
    ~Composer() {
        for (auto &drape : m_drapes)
            m_terrain.GetOverlayManager().RemoveDrawable(drape.get());
        m_layers.clear();
        CImageryLayer::DestroyImageryLayerEnvironment(&m_terrain);
        m_terrain.Destroy();
        for (Raster::FileRasterSource *source : m_sources)
            source->Release();
    }

    // Returns null if BuildTileData leaves the image unset, which RunComposition tests. The
    // pointer is not owned by the caller; heights and the overlay flag are dropped.
    const uint8_t *Build() {
        const uint8_t *image = nullptr;
        const float *heights = nullptr;
        uint8_t overlay = 0;
        m_terrain.BuildTileData(kTile, 1, 1, image, heights, overlay);
        return image;
    }

private:
    // Both layers open the same layer.tif, written by the first call. Its pixels are a constant
    // 90; the bytes that tell the layers apart are the ones passed in and put in the imagery
    // cache.
    void AddLayer(const std::vector<uint8_t> &tile) {
        const auto path = m_folder / "layer.tif";
        if (!std::filesystem::exists(path)) {
            rastertest::RasterRecipe recipe;
            const GeoRect r = TileRect(kLevel, kX, kY);
            // Tile rectangles are in radians while the raster's geotransform is in degrees. It
            // starts at the north-west corner, and the negative last term makes rows run
            // southwards.
            const double degrees = 180.0 / 3.14159265358979323846;
            recipe.geoTransform = std::vector<double>{r.west * degrees, 1.0 / 4096, 0,
                                                      r.north * degrees, 0, -1.0 / 4096};
            recipe.value = [](int, int, int) { return 90; };
            rastertest::MakeRaster(path, recipe);
        }
        auto *source = Raster::FileRasterSource::CreateFileRasterSource(
            Raster::RasterSourceFile, platform::Utf8ToWide(path.string()), L"");
        // Recorded before the raster is opened, so the destructor releases the source even when
        // opening fails.
        m_sources.push_back(source);
        Raster::LRaster *raster = source->OpenRaster();
        if (!raster)
            return;
        source->ForgetRaster(raster);
        std::unique_ptr<CImageryLayer> layer(CImageryLayer::Create(raster, 0, 1, 2));
        if (!layer)
            return;
        // The layer's tile as it was read before.
        if (auto *slot = m_terrain.GetImageryCache().StoreLocked({kTile, layer->GetID()},
                                                                 tile.data()))
            slot->lock.Leave();
        // The layer joins the terrain only after its tile is cached under kTile and its ID, so the
        // first build can already find it. m_layers keeps the ownership.
        m_terrain.AddImageryLayer(layer.get());
        m_layers.push_back(std::move(layer));
    }

    void AddDrapes() {
        const GeoRect area = Inner(TileRect(kLevel, kX, kY));
        for (int i = 0; i < 5; ++i) {
            OverlayDrawItem item(OverlayDrawItem::kFill | OverlayDrawItem::kStroke, "polygon");
            // Each polygon is 100 wide and shifted by 30, from 20–120 to 140–240, so neighbours
            // overlap by up to 70 pixels and later ones are drawn over ground already covered.
            item.points = Ring(20 + 30 * i, 20, 120 + 30 * i, 200);
            // The low byte runs 0, 40, 80, 120, 160, so it never carries into the other bytes and
            // the high byte stays 0x80.
            item.secondColor = 0x80000000u | uint32_t(40 * i);
            item.firstColor = 0xFF00FFFFu;
            item.width = 0.0;
            m_drapes.push_back(std::make_unique<BenchDrape>(
                area, std::vector<OverlayDrawItem>{item}, false));
        }
        OverlayDrawItem lift(OverlayDrawItem::kSetHeight, "modifier");
        // These are samples of the 17 by 17 height grid, not canvas pixels: 2 to 12 lies within 0
        // to 16.
        lift.points = Ring(2, 2, 12, 12);
        lift.width = 250.0;
        m_drapes.push_back(
            std::make_unique<BenchDrape>(area, std::vector<OverlayDrawItem>{lift}, true));
    }

    // Members are destroyed in reverse order, so keep this sequence: the engine holds the store's
    // address, and the manager must go before the engine, the blob and the folder.
    test::ScopedHostModuleFolder m_folder;
    test::TerrainStoreDouble m_store;
    test::ScopedTerrainDataEngine m_engine{&m_store};
    std::vector<uint8_t> m_blob;
    CTerrainManager m_terrain;
    std::vector<Raster::FileRasterSource *> m_sources;
    std::vector<std::unique_ptr<CImageryLayer>> m_layers;
    std::vector<std::unique_ptr<BenchDrape>> m_drapes;
};

void RunComposition(benchmark::State &state, Case what, int d) {
    // Set-up and the first, cache-filling build happen here, outside the timed loop.
    Composer composer(what, d);
    if (!composer.Build()) {
        state.SkipWithError("the tile composed no image");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.Build());
    // One iteration is one tile; kIsRate divides the count by the measured time, so 1000
    // iterations in half a second show as 2000.
    state.counters["tiles/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ComposeCopyOnly(benchmark::State &state) {
    RunComposition(state, kCopy, 0);
}
void BM_ComposeTwoImageryLayers(benchmark::State &state) {
    RunComposition(state, kTwoLayers, 0);
}
void BM_ComposeFromAncestor(benchmark::State &state) {
    RunComposition(state, kAncestor, int(state.range(0)));
}
void BM_ComposeFiveDrapesAndAModifier(benchmark::State &state) {
    RunComposition(state, kDrapes, 0);
}

// The floor: one tile image copied.
void BM_ComposeBaselineMemcpy(benchmark::State &state) {
    const std::vector<uint8_t> source = Image(2, 255);
    std::vector<uint8_t> destination(SCachedDOM::kBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), SCachedDOM::kBytes);
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy or merge
        // the copies of successive iterations.
        benchmark::ClobberMemory();
    }
    state.counters["tiles/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ComposeBaselineMemcpy);
BENCHMARK(BM_ComposeCopyOnly);
BENCHMARK(BM_ComposeTwoImageryLayers);
// Each argument becomes d, giving source levels 9, 6 and 1. It must not exceed kLevel, or the
// source level would be negative.
BENCHMARK(BM_ComposeFromAncestor)->Arg(1)->Arg(4)->Arg(9);
BENCHMARK(BM_ComposeFiveDrapesAndAModifier);

} // namespace
