// Imagery tiles of the global pyramid:
// - CImgRaster::GetImageryData (no cache, one thread) over every tile of
//   level 6, 7 and 8 of an 8192 x 8192 RGB GeoTIFF (EPSG:4326, 10 x 10
//   degrees, average overviews), against GDAL reading each tile's window
//   into the same 256 x 256 RGBA tile with one bilinear RasterIO, GDAL
//   choosing the overview. Goal: at least 2x per level.
// - the same raster reprojected to UTM 32N (level 6 tiles: every pixel centre
//   goes through the coordinate transformation);
// - the cache round trip per tile through the SQLite data engine (compress
//   and store, then fetch and decompress).
// The rasters are made once in $ORBELUNE_DATA_CACHE/bench-imagery (or
// ~/.cache/orbelune/bench-imagery).
#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataengine/Kelvoran.h"
#include "platform/text/Utf16.h"
#include "raster/CImgRaster.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "raster/RasterHost.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 8192;
// Inside root 4 (lon 0..45, lat 90..45).
constexpr double kWest = 0.0;
constexpr double kNorth = 55.0;
constexpr double kExtent = 10.0;

fs::path CacheFolder() {
    fs::path base;
    if (const char *cache = std::getenv("ORBELUNE_DATA_CACHE"); cache && *cache)
        base = cache;
    else
        base = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".cache/orbelune";
    fs::create_directories(base / "bench-imagery");
    return base / "bench-imagery";
}

std::string WktOf(int epsg) {
    OGRSpatialReference reference;
    reference.importFromEPSG(epsg);
    char *text = nullptr;
    reference.exportToWkt(&text);
    std::string wkt = text;
    CPLFree(text);
    return wkt;
}

// The 8192 x 8192 geographic raster with average overviews.
fs::path GeographicRaster() {
    GDALAllRegister();
    const fs::path path = CacheFolder() / "geographic-8192.tif";
    if (fs::exists(path))
        return path;
    const fs::path partial = CacheFolder() / "geographic-8192.partial.tif";
    CPLStringList options;
    options.AddString("TILED=YES");
    GDALDataset *dataset = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        partial.string().c_str(), kSize, kSize, 3, GDT_Byte, options.List());
    const double pixel = kExtent / kSize;
    double transform[6] = {kWest, pixel, 0, kNorth, 0, -pixel};
    dataset->SetGeoTransform(transform);
    dataset->SetProjection(WktOf(4326).c_str());
    std::vector<uint8_t> row(kSize);
    for (int band = 1; band <= 3; ++band) {
        GDALRasterBand *target = dataset->GetRasterBand(band);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x)
                row[x] = static_cast<uint8_t>(
                    128 + 60 * std::sin(x / (37.0 + band)) * std::cos(y / 53.0) +
                    50 * std::sin((x + y) / 511.0 + band));
            if (target->RasterIO(GF_Write, 0, y, kSize, 1, row.data(), kSize, 1, GDT_Byte, 0, 0,
                                 nullptr) != CE_None)
                std::abort();
        }
    }
    int factors[] = {2, 4, 8, 16, 32};
    if (dataset->BuildOverviews("AVERAGE", 5, factors, 0, nullptr, nullptr, nullptr) != CE_None)
        std::abort();
    GDALClose(dataset);
    fs::rename(partial, path);
    return path;
}

// The same raster warped to UTM 32N.
fs::path UtmRaster() {
    const fs::path path = CacheFolder() / "utm32-8192.tif";
    if (fs::exists(path))
        return path;
    const fs::path source = GeographicRaster();
    const fs::path partial = CacheFolder() / "utm32-8192.partial.tif";
    GDALDatasetH input = GDALOpen(source.string().c_str(), GA_ReadOnly);
    const char *arguments[] = {"-t_srs",    "EPSG:32632", "-r",    "bilinear", "-co",
                               "TILED=YES", "-of",        "GTiff", nullptr};
    GDALWarpAppOptions *options = GDALWarpAppOptionsNew(const_cast<char **>(arguments), nullptr);
    GDALDatasetH output = GDALWarp(partial.string().c_str(), nullptr, 1, &input, options, nullptr);
    GDALWarpAppOptionsFree(options);
    GDALClose(input);
    int factors[] = {2, 4, 8, 16, 32};
    if (!output ||
        GDALBuildOverviews(output, "AVERAGE", 5, factors, 0, nullptr, nullptr, nullptr) != CE_None)
        std::abort();
    GDALClose(output);
    fs::rename(partial, path);
    return path;
}

struct Tile {
    int level, x, y;
};

// Every tile of root 4 at the levels that the raster touches.
std::vector<Tile> TilesOf(int firstLevel, int lastLevel) {
    std::vector<Tile> tiles;
    for (int level = firstLevel; level <= lastLevel; ++level) {
        const double size = 45.0 / (1 << level);
        const int x0 = static_cast<int>(std::floor((kWest - 0.0) / size));
        const int x1 = static_cast<int>(std::ceil((kWest + kExtent) / size));
        const int y0 = static_cast<int>(std::floor((90.0 - kNorth) / size));
        const int y1 = static_cast<int>(std::ceil((90.0 - kNorth + kExtent) / size));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                tiles.push_back({level, x, y});
    }
    return tiles;
}

class Host final : public IRasterHost {
public:
    Kelvoran *engine = nullptr;
    uint8_t GetLanguage() const override { return 0; }
    Kelvoran *GetCurrentDataEngine() const override { return engine; }
};

struct Imagery {
    Raster::FileRasterSource *source = nullptr;
    CImgRaster *image = nullptr;
    explicit Imagery(const fs::path &path) {
        source = Raster::FileRasterSource::CreateFileRasterSource(
            Raster::RasterSourceFile, platform::Utf8ToWide(path.string()), L"");
        image = CImgRaster::CreateInstance(source->OpenRaster(), 0, 1, 2);
    }
    ~Imagery() {
        CImgRaster::DestroyInstance(image);
        source->Release();
    }
};

void RunEngineTiles(benchmark::State &state, const fs::path &raster, int firstLevel,
                    int lastLevel) {
    Host host; // no data engine: no cache
    RasterHost::Set(&host);
    Imagery imagery(raster);
    if (!imagery.image) {
        state.SkipWithError("raster did not open");
        return;
    }
    const std::vector<Tile> tiles = TilesOf(firstLevel, lastLevel);
    std::vector<uint8_t> buffer(CImgRaster::kTileBytes);
    int64_t made = 0, failed = 0;
    for (auto _ : state) {
        for (const Tile &tile : tiles) {
            int32_t empty = 0;
            if (imagery.image->GetImageryData(4, tile.level, tile.x, tile.y, buffer.data(), empty))
                ++made;
            else
                ++failed;
        }
    }
    RasterHost::Set(nullptr);
    state.counters["tiles/s"] =
        benchmark::Counter(static_cast<double>(made + failed), benchmark::Counter::kIsRate);
    state.counters["tiles"] = static_cast<double>(tiles.size());
    state.counters["failed"] = static_cast<double>(failed);
}

// One level per argument, so each level's ratio reads on its own.
void BM_EngineTiles(benchmark::State &state) {
    const int level = static_cast<int>(state.range(0));
    RunEngineTiles(state, GeographicRaster(), level, level);
}

// GDAL doing only what a tile needs: one RasterIO of the tile's window of the
// source (sub-pixel, clipped to the raster) into the tile's part of a
// 256 x 256 RGBA buffer, bilinear, GDAL choosing the overview. The warp and
// translate applications per tile do far more (a warper, datasets, options)
// and are no yardstick for a tile.
void BM_GdalRasterIOTiles(benchmark::State &state) {
    const int level = static_cast<int>(state.range(0));
    GDALDatasetH source = GDALOpen(GeographicRaster().string().c_str(), GA_ReadOnly);
    double transform[6] = {};
    if (!source || GDALGetGeoTransform(source, transform) != CE_None) {
        state.SkipWithError("raster did not open");
        if (source)
            GDALClose(source);
        return;
    }
    const double width = GDALGetRasterXSize(source);
    const double height = GDALGetRasterYSize(source);
    const std::vector<Tile> tiles = TilesOf(level, level);
    constexpr int kSide = 256;
    // Alpha stays opaque, as the engine's pixels with data are.
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4, 255);
    int bands[3] = {1, 2, 3};
    int64_t made = 0, failed = 0;
    for (auto _ : state) {
        for (const Tile &tile : tiles) {
            const double size = 45.0 / (1 << tile.level);
            // The tile in source pixels, then the part of it on the raster.
            const double left = (tile.x * size - transform[0]) / transform[1];
            const double top = (90.0 - tile.y * size - transform[3]) / transform[5];
            const double across = size / transform[1];
            const double down = size / -transform[5];
            const double x0 = std::max(left, 0.0), y0 = std::max(top, 0.0);
            const double x1 = std::min(left + across, width);
            const double y1 = std::min(top + down, height);
            const int tx0 = static_cast<int>(std::lround((x0 - left) / across * kSide));
            const int tx1 = static_cast<int>(std::lround((x1 - left) / across * kSide));
            const int ty0 = static_cast<int>(std::lround((y0 - top) / down * kSide));
            const int ty1 = static_cast<int>(std::lround((y1 - top) / down * kSide));
            if (tx1 <= tx0 || ty1 <= ty0) {
                ++failed;
                continue;
            }
            GDALRasterIOExtraArg extra;
            INIT_RASTERIO_EXTRA_ARG(extra);
            extra.eResampleAlg = GRIORA_Bilinear;
            extra.bFloatingPointWindowValidity = TRUE;
            extra.dfXOff = x0;
            extra.dfYOff = y0;
            extra.dfXSize = x1 - x0;
            extra.dfYSize = y1 - y0;
            const int windowX = static_cast<int>(std::floor(x0));
            const int windowY = static_cast<int>(std::floor(y0));
            const int windowWidth = std::max(1, static_cast<int>(std::ceil(x1)) - windowX);
            const int windowHeight = std::max(1, static_cast<int>(std::ceil(y1)) - windowY);
            const bool read =
                GDALDatasetRasterIOEx(source, GF_Read, windowX, windowY, windowWidth, windowHeight,
                                      pixels.data() + (size_t(ty0) * kSide + tx0) * 4, tx1 - tx0,
                                      ty1 - ty0, GDT_Byte, 3, bands, 4, kSide * 4, 1,
                                      &extra) == CE_None;
            (read ? made : failed)++;
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    GDALClose(source);
    state.counters["tiles/s"] =
        benchmark::Counter(static_cast<double>(made + failed), benchmark::Counter::kIsRate);
    state.counters["tiles"] = static_cast<double>(tiles.size());
    state.counters["failed"] = static_cast<double>(failed);
}

void BM_EngineTilesUtmLevel6(benchmark::State &state) {
    RunEngineTiles(state, UtmRaster(), 6, 6);
}

// Store and fetch of level-8 tiles through the SQLite data engine.
void BM_CacheRoundTripLevel8(benchmark::State &state) {
    const fs::path folder = CacheFolder();
    const fs::path storePath = folder / "tile-cache.db";
    fs::remove(storePath);
    long result = 0;
    KelvoranOpenOptions options;
    options.create = true;
    std::unique_ptr<Kelvoran> store =
        OpenKelvoran(platform::Utf8ToWide(storePath.string()), options, result);
    Host host;
    host.engine = store.get();
    RasterHost::Set(&host);
    Imagery imagery(GeographicRaster());
    std::vector<Tile> tiles = TilesOf(8, 8);
    tiles.resize(std::min<size_t>(tiles.size(), 400));
    std::vector<uint8_t> buffer(CImgRaster::kTileBytes);
    // Filling: each tile is made from the raster, compressed and stored.
    const auto fillStart = std::chrono::steady_clock::now();
    for (const Tile &tile : tiles) {
        int32_t empty = 0;
        imagery.image->GetImageryData(4, tile.level, tile.x, tile.y, buffer.data(), empty);
    }
    const double fillSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();
    state.counters["fill us/tile"] = fillSeconds * 1e6 / tiles.size();
    int64_t served = 0;
    for (auto _ : state) {
        for (const Tile &tile : tiles) {
            int32_t empty = 0;
            served +=
                imagery.image->GetImageryData(4, tile.level, tile.x, tile.y, buffer.data(), empty);
        }
    }
    RasterHost::Set(nullptr);
    state.counters["tiles/s"] =
        benchmark::Counter(static_cast<double>(served), benchmark::Counter::kIsRate);
    state.counters["us/tile"] = benchmark::Counter(
        static_cast<double>(served), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EngineTiles)->DenseRange(6, 8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalRasterIOTiles)->DenseRange(6, 8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineTilesUtmLevel6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CacheRoundTripLevel8)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
