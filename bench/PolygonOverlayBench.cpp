// Draped countries at 1:10m painted into the overlay tiles over Europe at
// levels 2 to 6: each tile's items from every draped polygon block reaching
// it (OnDrawOverlay) and the tiles' overlay rasteriser filling them, against
// the GDAL library's gdal_rasterize filling the same polygons into a
// 256 x 256 MEM raster of the tile. Fills only on both sides (the outline
// colour is transparent). Items processed are tiles.
#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cmath>
#include <memory>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "core/MathConstants.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "support/PolygonFeatureRecords.h"
#include "support/WorldAtlas.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainOverlayTile.h"

namespace {

struct Tile {
    GeoRect degrees;
    int level = 0;
};

// Every pyramid tile of levels 2 to 6 over 10 W - 30 E, 35 - 60 N.
const std::vector<Tile> &EuropeTiles() {
    static const std::vector<Tile> tiles = [] {
        std::vector<Tile> out;
        for (int level = 2; level <= 6; ++level) {
            // A tile's side in degrees, halved at each level: 11.25 at level 2, about 0.703 at
            // level 6.
            const double side = 45.0 / std::pow(2.0, level);
            // Columns count east from 180 W and rows south from 90 N. The shifted values are
            // positive, so int() rounds down to the tile holding the edge, and both ends are
            // included. At level 2, columns 15 to 18 and rows 2 to 4 give 12 tiles.
            for (int x = int((-10.0 + 180.0) / side); x <= int((30.0 + 180.0) / side); ++x)
                for (int y = int((90.0 - 60.0) / side); y <= int((90.0 - 35.0) / side); ++y) {
                    Tile tile;
                    tile.level = level;
                    // At level 2, column 15 runs from 11.25 W to 0, and row 2 from 67.5 N down to
                    // 56.25 N, so the tiles reach past the area asked for.
                    tile.degrees.west = -180.0 + x * side;
                    tile.degrees.east = tile.degrees.west + side;
                    tile.degrees.north = 90.0 - y * side;
                    tile.degrees.south = tile.degrees.north - side;
                    out.push_back(tile);
                }
        }
        return out;
    }();
    return tiles;
}

// The overlay side works in radians, while GDAL gets the tile's degrees as they are.
GeoRect Radians(const GeoRect &degrees) {
    constexpr double k = kmt::math::kPi / 180.0;
    GeoRect r;
    r.west = degrees.west * k;
    r.east = degrees.east * k;
    r.south = degrees.south * k;
    r.north = degrees.north * k;
    return r;
}

std::string CountriesFile() {
    const std::string folder = testpoly::WorldAtlasFolder();
    return folder.empty() ? std::string() : folder + "/countries-10m.json";
}

void DrapedCountriesPerTile(benchmark::State &state) {
    const std::string file = CountriesFile();
    if (file.empty()) {
        state.SkipWithError("world-atlas data missing: run scripts/setup.sh");
        return;
    }
    // The layer is given this object's address and the blocks are given the layer's, so the
    // declaration order makes the blocks go first and info last.
    FEATUREINFO info;
    info.geographic = 1;
    CFeatureLayer layer;
    layer.SetFeatureInfo(&info);
    layer.SetFields({{L"VALUE", FieldText}});
    auto style = std::make_unique<CFeatureStylePolygon2D>();
    style->m_eAltitudeMode = AltitudeClampToGround;
    // Opaque grey 0x80 is 128, the value the GDAL side burns.
    style->m_pFillColor = StyleValuePtr(new CStyleValue(platform::_variant_t(L"ff808080")));
    style->m_pLineColor = StyleValuePtr(new CStyleValue(platform::_variant_t(L"00000000")));
    layer.SetLayerStyle(std::move(style));
    std::vector<std::unique_ptr<CFeatureBlock>> blocks;
    // The loop's range binds to a member of the returned temporary, which keeps the whole result
    // alive until the loop ends.
    for (const auto &[cell, features] : testpoly::LoadFeatureCells(file, "countries", 30.0).cells) {
        const std::vector<uint8_t> record = testpoly::MakeFeatureRecord(features);
        blocks.emplace_back(
            CFeatureBlock::Create(nullptr, cell, &layer, record.data(), int32_t(record.size())));
        if (!blocks.back()) {
            state.SkipWithError("a cell built no block");
            return;
        }
    }
    // 256 pixels a side, the same as the GDAL raster; both sides must keep the same size to fill
    // the same number of pixels.
    COverlayRender canvas(256);
    COverlayBufferObject buffer;
    int64_t painted = 0;
    for (auto _ : state) {
        for (const Tile &tile : EuropeTiles()) {
            GeoRect rect = Radians(tile.degrees);
            // One canvas serves all tiles, so each tile sets its own bounds and wipes the last
            // one's pixels before any block paints.
            canvas.SetTile(rect, tile.level);
            canvas.Clear();
            for (const auto &block : blocks) {
                // A block that does not reach the tile is passed over before it makes any items;
                // the test itself is part of the timed work.
                if (!block->Cull(&rect))
                    continue;
                block->OnDrawOverlay(canvas, buffer);
                // Each block's items are painted before the next block uses the same buffer, so
                // the blocks add up on the canvas in list order.
                TerrainOverlayTile::DrawItems(canvas, buffer);
                painted += int64_t(buffer.GetItems().size());
            }
            benchmark::DoNotOptimize(canvas.GetPixels());
        }
    }
    // Catches a run in which the culling or the style left nothing to paint, which would otherwise
    // report a very fast time.
    if (painted == 0)
        state.SkipWithError("no tile received an item");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(EuropeTiles().size()));
}

void GdalRasterizePerTile(benchmark::State &state) {
    const std::string file = CountriesFile();
    if (file.empty()) {
        state.SkipWithError("world-atlas data missing: run scripts/setup.sh");
        return;
    }
    // Drivers must be registered before the open and the lookup by name below, or neither finds
    // one.
    GDALAllRegister();
    GDALDatasetH source = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    GDALDriverH memory = GDALGetDriverByName("MEM");
    if (!source || !memory) {
        state.SkipWithError("cannot open the countries or the MEM driver");
        return;
    }
    const char *arguments[] = {"-burn", "128", "-l", "countries", nullptr};
    // The arguments are parsed once, outside the timed loop; the list must end with a null
    // pointer.
    GDALRasterizeOptions *options =
        GDALRasterizeOptionsNew(const_cast<char **>(arguments), nullptr);
    GDALDatasetH target = GDALCreate(memory, "", 256, 256, 1, GDT_Byte, nullptr);
    bool failed = false;
    for (auto _ : state) {
        for (const Tile &tile : EuropeTiles()) {
            const double side = tile.degrees.east - tile.degrees.west;
            // GDAL's order: west edge, pixel width, 0, north edge, 0, pixel height. The height is
            // negative because rows run south. At level 2 a pixel is 11.25 / 256, about 0.044
            // degrees.
            double transform[6] = {tile.degrees.west, side / 256, 0, tile.degrees.north, 0,
                                   -side / 256};
            GDALSetGeoTransform(target, transform);
            // The raster is reused, so the last tile's burned pixels are set back to 0 first, as
            // Clear does on the overlay side.
            GDALFillRaster(GDALGetRasterBand(target, 1), 0, 0);
            int usageError = 0;
            // A null result or a usage error only sets the flag; the loop runs on and the failure
            // is reported once after it.
            if (!GDALRasterize(nullptr, target, source, options, &usageError) || usageError)
                failed = true;
        }
    }
    if (failed)
        state.SkipWithError("gdal_rasterize failed on a tile");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(EuropeTiles().size()));
    GDALClose(target);
    GDALRasterizeOptionsFree(options);
    GDALClose(source);
}

} // namespace

BENCHMARK(DrapedCountriesPerTile)->Unit(benchmark::kMillisecond);
BENCHMARK(GdalRasterizePerTile)->Unit(benchmark::kMillisecond);
