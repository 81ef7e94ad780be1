// Imagery tiles of the global pyramid:
// - CImgRaster::GetImageryData (no cache, one thread) over every tile of
//   levels 6-8 of an 8192 x 8192 RGB GeoTIFF (EPSG:4326, 10 x 10 degrees,
//   average overviews), against the same tiles made by GDAL alone as
//   gdal2tiles does (per tile GDALWarp to a 256 x 256 in-memory dataset,
//   bilinear, then GDALTranslate to 8-bit RGBA). Goal: at least 2x.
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

void BM_EngineTilesLevels6to8(benchmark::State &state) {
    RunEngineTiles(state, GeographicRaster(), 6, 8);
}

void BM_GdalWarpTilesLevels6to8(benchmark::State &state) {
    const fs::path raster = GeographicRaster();
    GDALDatasetH source = GDALOpen(raster.string().c_str(), GA_ReadOnly);
    const std::vector<Tile> tiles = TilesOf(6, 8);
    int64_t made = 0, failed = 0;
    for (auto _ : state) {
        for (const Tile &tile : tiles) {
            const double size = 45.0 / (1 << tile.level);
            const double west = tile.x * size;
            const double north = 90.0 - tile.y * size;
            const std::string te[4] = {std::to_string(west), std::to_string(north - size),
                                       std::to_string(west + size), std::to_string(north)};
            const char *warpArguments[] = {
                "-te", te[0].c_str(), te[1].c_str(), te[2].c_str(), te[3].c_str(), "-ts", "256",
                "256", "-r",          "bilinear",    "-dstalpha",   "-of",         "MEM", nullptr};
            GDALWarpAppOptions *warpOptions =
                GDALWarpAppOptionsNew(const_cast<char **>(warpArguments), nullptr);
            GDALDatasetH warped = GDALWarp("", nullptr, 1, &source, warpOptions, nullptr);
            GDALWarpAppOptionsFree(warpOptions);
            if (!warped) {
                ++failed;
                continue;
            }
            const char *translateArguments[] = {"-ot", "Byte", "-of", "MEM", nullptr};
            GDALTranslateOptions *translateOptions =
                GDALTranslateOptionsNew(const_cast<char **>(translateArguments), nullptr);
            GDALDatasetH rgba = GDALTranslate("", warped, translateOptions, nullptr);
            GDALTranslateOptionsFree(translateOptions);
            std::vector<uint8_t> pixels(256 * 256 * 4);
            const bool read =
                rgba && GDALDatasetRasterIO(rgba, GF_Read, 0, 0, 256, 256, pixels.data(), 256, 256,
                                            GDT_Byte, 4, nullptr, 4, 1024, 1) == CE_None;
            (read ? made : failed)++;
            benchmark::DoNotOptimize(pixels.data());
            if (rgba)
                GDALClose(rgba);
            GDALClose(warped);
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

BENCHMARK(BM_EngineTilesLevels6to8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GdalWarpTilesLevels6to8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineTilesUtmLevel6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CacheRoundTripLevel8)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
