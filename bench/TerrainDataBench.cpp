// The terrain data path:
// - tile package decode (getTerrain from the store, GetDOMBuffer,
//   GetDEMBuffer; libdeflate inflates) against zlib's uncompress of the same
//   payloads alone (goal: at least 0.95 of its MB/s), and the same decode
//   from memory;
// - tile derivation from an ancestor at level differences 1, 4 and 9
//   against a memcpy of one tile image;
// - the terrain-build tool's per-tile resampling (one image, one grid)
//   against GDAL warping the same tile bilinearly per image and per grid
//   (goal: at least 2x its tiles/s).
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "TerrainBuild.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/TerrainPackage.h"
#include "platform/quintor/CQuintor.h"
#include "support/TempFolder.h"
#include "terrain/TileDerivation.h"
#include "terrain/TilePyramid.h"

namespace {

// Measures the stages terrain data passes through, each beside a baseline doing comparable work.
// The decode benchmarks share one lazily built fixture that holds the same tiles as stored
// packages, in-memory packages and bare zlib streams, and one loop that cycles through them and
// counts decoded bytes. Tile derivation is set beside a plain copy of one image. The resampling
// pair draws on equal synthetic rasters and the same list of tile rectangles, and one item there
// is an image plus a height grid, so their rates compare directly.
constexpr int kTiles = 32;
constexpr size_t kImageBytes = TerrainPackage::kImageBytes;

// Imagery-like content: smooth gradients with a little noise.
std::vector<uint8_t> TileImage(int seed) {
    std::vector<uint8_t> image(kImageBytes);
    // The generator is seeded from the argument, so a given tile has the same bytes, and
    // compresses the same way, in every run.
    std::mt19937 random(seed);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t *p = &image[(size_t(y) * 256 + x) * 4];
            // The sum may pass 255 and wraps in the cast: for seed 31 at x = 255 it is 127 + 217
            // plus up to 5 of noise, so 344 is stored as 88.
            p[0] = uint8_t(x / 2 + seed * 7 + random() % 6);
            p[1] = uint8_t(y / 2 + random() % 6);
            p[2] = uint8_t((x + y) / 4 + random() % 6);
            p[3] = 255;
        }
    return image;
}

std::vector<uint8_t> DemBuffer(int seed) {
    float heights[TerrainPackage::kGridSamples];
    // The heights swing between -100 and 100, and the seed shifts the phase so that tiles differ.
    for (int i = 0; i < TerrainPackage::kGridSamples; ++i)
        heights[i] = float(100.0 * std::sin(i * 0.1 + seed));
    std::vector<uint8_t> buffer(TerrainPackage::kDEMBufferBytes);
    TerrainPackage::MakeDEMBuffer(heights, buffer.data());
    return buffer;
}

// A store of kTiles packages and the same payloads as bare zlib streams.
struct PackageFixture {
    // Declared before the store so that it is destroyed after it, since members are destroyed in
    // reverse order.
    test::TempFolder folder;
    std::unique_ptr<Kelvoran> store;
    // Index i in these vectors and in packages refers to the same tile, which lets one tile number
    // drive all three decoders.
    std::vector<std::vector<uint8_t>> imageStreams, demStreams;
    std::vector<std::vector<uint8_t>> packages; // as stored, for decoding in memory
    int layerId = 0;

    PackageFixture() {
        long code = 0;
        const std::wstring path = (folder / "bench.terrain").wstring();
        {
            KelvoranOpenOptions options;
            options.create = true;
            // The enclosing block ends the writer's life before the same file is opened for
            // reading below.
            auto writer = OpenKelvoranWriter(path, options, code);
            writer->BeginBatch();
            writer->AddTerrainLayer(L"bench", L"", nullptr, 0, layerId);
            for (int i = 0; i < kTiles; ++i) {
                const std::vector<uint8_t> image = TileImage(i), dem = DemBuffer(i);
                const std::vector<uint8_t> package =
                    TerrainPackage::Make({image.data()}, dem.data(), dem.size());
                // BM_TerrainPackageDecode fetches with the same 3, tile, 0, 5; change them in both
                // places or the fetch finds nothing.
                writer->PutTerrain(layerId, 3, i, 0, 5, package.data(), package.size());
                packages.push_back(package);
                // These streams compress the very bytes that went into the package, so the zlib
                // run inflates the same payloads.
                imageStreams.push_back(ZlibCompress(image.data(), image.size()));
                demStreams.push_back(ZlibCompress(dem.data(), dem.size()));
            }
            writer->CommitBatch();
        }
        store = OpenKelvoran(path, {}, code);
    }
};

PackageFixture &Packages() {
    // Built on the first call and kept until exit, so the decode benchmarks share one store rather
    // than writing it again.
    static PackageFixture fixture;
    return fixture;
}

// The loop the three decode benchmarks share: `decode` fills the image and
// DEM buffers from tile `tile` of the fixture and says whether it could; a
// failure ends the run, so a refused package never looks like a fast one.
template <typename Decode>
void DecodeEachTile(benchmark::State &state, Decode decode) {
    // Fetching the fixture before the loop keeps its construction out of the timing.
    PackageFixture &fixture = Packages();
    std::vector<uint8_t> image(kImageBytes), dem(TerrainPackage::kDEMBufferBytes);
    int tile = 0;
    for (auto _ : state) {
        if (!decode(fixture, size_t(tile), image, dem)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.data());
        // Steps through tiles 0 to 31 and starts over, so successive iterations decode different
        // payloads.
        tile = (tile + 1) % kTiles;
    }
    // Counts the bytes after decoding, not the compressed input, so the MB/s figures of the
    // different decoders share one unit.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size() + dem.size()));
}

// The decoder's calls on one package, as the terrain loader makes them.
bool DecodePackage(const uint8_t *data, uint32_t length, std::vector<uint8_t> &image,
                   std::vector<uint8_t> &dem) {
    const CQuintor &decoder = CQuintor::Instance();
    int counts[8] = {};
    // The order matters: the package must hold exactly one image before image 0 is read, and the
    // stored DEM size must equal the buffer's before anything is written to it. The first failing
    // step stops the chain.
    return decoder.GetDOMCount(data, length, counts) == 1 &&
           decoder.GetDOMBuffer(data, length, 0, image.data(), CQuintor::kOutputRGBA) &&
           decoder.GetDEMBufferSize(data, length) == dem.size() &&
           decoder.GetDEMBuffer(data, length, dem.data(), dem.size());
}

void BM_TerrainPackageDecode(benchmark::State &state) {
    DecodeEachTile(state, [](PackageFixture &fixture, size_t tile, std::vector<uint8_t> &image,
                             std::vector<uint8_t> &dem) {
        // The handle has to outlive DecodePackage, which reads the package bytes through it.
        FILEHANDLE handle;
        return fixture.store->getTerrain(handle, fixture.layerId, 3, int(tile), 0, 5) &&
               DecodePackage(handle.data(), handle.length(), image, dem);
    });
}
BENCHMARK(BM_TerrainPackageDecode)->Unit(benchmark::kMicrosecond);

// The decode alone, from packages already in memory: what the store's fetch
// adds is the difference to BM_TerrainPackageDecode.
void BM_TerrainPackageDecodeInMemory(benchmark::State &state) {
    DecodeEachTile(state, [](PackageFixture &fixture, size_t tile, std::vector<uint8_t> &image,
                             std::vector<uint8_t> &dem) {
        const std::vector<uint8_t> &package = fixture.packages[tile];
        return DecodePackage(package.data(), static_cast<uint32_t>(package.size()), image, dem);
    });
}
BENCHMARK(BM_TerrainPackageDecodeInMemory)->Unit(benchmark::kMicrosecond);

void BM_ZlibUncompressTerrainPayloads(benchmark::State &state) {
    DecodeEachTile(state, [](PackageFixture &fixture, size_t tile, std::vector<uint8_t> &image,
                             std::vector<uint8_t> &dem) {
        // uncompress takes each length as the buffer's capacity and overwrites it with the size
        // produced, so both are set afresh for every tile.
        uLongf imageLength = uLongf(image.size()), demLength = uLongf(dem.size());
        const auto &imageStream = fixture.imageStreams[tile];
        const auto &demStream = fixture.demStreams[tile];
        return uncompress(image.data(), &imageLength, imageStream.data(),
                          uLong(imageStream.size())) == Z_OK &&
               uncompress(dem.data(), &demLength, demStream.data(), uLong(demStream.size())) ==
                   Z_OK;
    });
}
BENCHMARK(BM_ZlibUncompressTerrainPayloads)->Unit(benchmark::kMicrosecond);

void BM_TileDerivation(benchmark::State &state) {
    // The argument is the level difference: the source stays at level 4, and 1, 4 and 9 ask for
    // tiles at levels 5, 8 and 13.
    const int d = int(state.range(0));
    const std::vector<uint8_t> ancestor = TileImage(1);
    std::vector<uint8_t> tile(kImageBytes, 0);
    // One call outside the loop takes the thread's working buffers.
    UpsampleTileImage(tile.data(), 4 + d, 3, 1, ancestor.data(), 4);
    for (auto _ : state) {
        UpsampleTileImage(tile.data(), 4 + d, 3, 1, ancestor.data(), 4);
        benchmark::DoNotOptimize(tile.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TileDerivation)->Arg(1)->Arg(4)->Arg(9)->Unit(benchmark::kMicrosecond);

void BM_TileMemcpy(benchmark::State &state) {
    const std::vector<uint8_t> source = TileImage(1);
    std::vector<uint8_t> tile(kImageBytes);
    for (auto _ : state) {
        std::memcpy(tile.data(), source.data(), kImageBytes);
        benchmark::DoNotOptimize(tile.data());
        // Makes the compiler treat the copied bytes as observed, so that it cannot drop repeated
        // identical copies.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TileMemcpy)->Unit(benchmark::kMicrosecond);

// A 2 x 1 degree area: an image of 0.0025 degree pixels and a DEM of 0.01.
struct RasterFixture {
    GeoRaster image, dem;
    RasterFixture() {
        // 800 pixels of 0.0025 degrees span longitude 10 to 12, and 400 span latitude 46 down to
        // 45; the DEM's 200 by 100 cells of 0.01 cover the same area. The transforms use GDAL's
        // order with the north-west corner as origin, hence the negative row step.
        image.width = 800, image.height = 400;
        const double imageTransform[6] = {10.0, 0.0025, 0.0, 46.0, 0.0, -0.0025};
        std::copy(imageTransform, imageTransform + 6, image.transform);
        image.rgb.resize(size_t(image.width) * image.height * 3);
        // A row is 2400 bytes, so each row starts 76 further on (modulo 251) than the one above,
        // and the pattern varies vertically as well as horizontally.
        for (size_t i = 0; i < image.rgb.size(); ++i)
            image.rgb[i] = uint8_t(i * 13 % 251);
        dem.width = 200, dem.height = 100;
        const double demTransform[6] = {10.0, 0.01, 0.0, 46.0, 0.0, -0.01};
        std::copy(demTransform, demTransform + 6, dem.transform);
        dem.heights.resize(size_t(dem.width) * dem.height);
        for (size_t i = 0; i < dem.heights.size(); ++i)
            dem.heights[i] = float(i % 977);
    }
};

// Level-8 tiles inside the area, in degrees.
std::vector<GeoRect> BenchTiles() {
    std::vector<GeoRect> tiles;
    constexpr double toDegrees = 180.0 / 3.14159265358979323846;
    for (int i = 0; i < 16; ++i) {
        // The points run from 10.2, 45.2 to 11.7, 45.8 and go in as radians. Two points in one
        // tile would give its rectangle twice, so the list has 16 entries regardless.
        const int64_t id =
            PyrIDFromCoord((10.2 + 0.1 * i) / toDegrees, (45.2 + 0.04 * i) / toDegrees, 8);
        const GeoRect r = GetRect(tile_pyramid::TileIdRoot(id), 8, tile_pyramid::TileIdX(id),
                                  tile_pyramid::TileIdY(id));
        // Back to degrees, the unit of the rasters' transforms, in the order west, east, south,
        // north.
        tiles.push_back(
            {r.west * toDegrees, r.east * toDegrees, r.south * toDegrees, r.north * toDegrees});
    }
    return tiles;
}

void BM_ToolTileResampling(benchmark::State &state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the rasters are built only once.
    static const RasterFixture rasters;
    const std::vector<GeoRect> tiles = BenchTiles();
    TileSampler sampler;
    std::vector<uint8_t> rgba(kImageBytes);
    std::vector<float> grid(TerrainPackage::kGridSamples);
    size_t next = 0;
    for (auto _ : state) {
        const GeoRect &tile = tiles[next++ % tiles.size()];
        if (!sampler.SampleImage(rasters.image, tile, rgba.data()) ||
            !sampler.SampleGrid(rasters.dem, tile, grid.data())) {
            state.SkipWithError("tile outside the rasters");
            break;
        }
        benchmark::DoNotOptimize(rgba.data());
        benchmark::DoNotOptimize(grid.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ToolTileResampling)->Unit(benchmark::kMicrosecond);

// A MEM dataset over a buffer of ours.
GDALDatasetH MemDataset(int width, int height, int bands, GDALDataType type,
                        const double *transform, const char *wkt) {
    GDALDriverH mem = GDALGetDriverByName("MEM");
    // The MEM driver allocates the bands itself; callers then write source pixels into them or
    // warp into them.
    GDALDatasetH dataset = GDALCreate(mem, "", width, height, bands, type, nullptr);
    double copy[6];
    std::copy(transform, transform + 6, copy);
    GDALSetGeoTransform(dataset, copy);
    GDALSetProjection(dataset, wkt);
    return dataset;
}

void BM_GdalTileWarp(benchmark::State &state) {
    // Drivers must be registered before MemDataset looks up "MEM" by name.
    GDALAllRegister();
    static const RasterFixture rasters;
    const char *wkt = SRS_WKT_WGS84_LAT_LONG;
    GDALDatasetH image = MemDataset(rasters.image.width, rasters.image.height, 3, GDT_Byte,
                                    rasters.image.transform, wkt);
    int bandMap[3] = {1, 2, 3};
    // The last three arguments describe interleaved RGB: 3 bytes to the next pixel, 2400 to the
    // next row, 1 to the next band. Writing only reads the buffer, so casting away const does not
    // alter the shared fixture.
    const CPLErr imageWritten = GDALDatasetRasterIO(image, GF_Write, 0, 0, rasters.image.width, rasters.image.height,
                        const_cast<uint8_t *>(rasters.image.rgb.data()), rasters.image.width,
                        rasters.image.height, GDT_Byte, 3, bandMap, 3, 3 * rasters.image.width, 1);
    GDALDatasetH dem = MemDataset(rasters.dem.width, rasters.dem.height, 1, GDT_Float32,
                                  rasters.dem.transform, wkt);
    const CPLErr demWritten = GDALRasterIO(GDALGetRasterBand(dem, 1), GF_Write, 0, 0, rasters.dem.width, rasters.dem.height,
                 const_cast<float *>(rasters.dem.heights.data()), rasters.dem.width,
                 rasters.dem.height, GDT_Float32, 0, 0);
    // No return is needed: after SkipWithError the loop body does not run, and control still
    // reaches the closing of both sources.
    if (imageWritten != CE_None || demWritten != CE_None)
        state.SkipWithError("source rasters not written");
    const std::vector<GeoRect> tiles = BenchTiles();
    size_t next = 0;
    for (auto _ : state) {
        const GeoRect &tile = tiles[next++ % tiles.size()];
        const double imageTransform[6] = {tile.west, (tile.east - tile.west) / 256,
                                          0.0,       tile.north,
                                          0.0,       (tile.south - tile.north) / 256};
        // The grid's samples lie on the tile's edges: pixel centres 1/16 apart.
        const double step = (tile.east - tile.west) / 16;
        // Moving the origin out by half a step puts the centre of column 0 on the west edge and
        // that of column 16 on the east edge. The same step serves the rows, so the last row meets
        // the south edge only for a tile as tall as it is wide in degrees.
        const double gridTransform[6] = {tile.west - step / 2,  step, 0.0,
                                         tile.north + step / 2, 0.0,  -step};
        // Both targets are created and closed in every iteration, so that cost is part of the
        // measured time.
        GDALDatasetH imageTile = MemDataset(256, 256, 3, GDT_Byte, imageTransform, wkt);
        GDALDatasetH gridTile = MemDataset(17, 17, 1, GDT_Float32, gridTransform, wkt);
        // Source and target share one coordinate system, so the warp amounts to resampling; the
        // zeros select the default memory limit and exact transformation.
        const bool ok = GDALReprojectImage(image, wkt, imageTile, wkt, GRA_Bilinear, 0.0, 0.0,
                                           nullptr, nullptr, nullptr) == CE_None &&
                        GDALReprojectImage(dem, wkt, gridTile, wkt, GRA_Bilinear, 0.0, 0.0, nullptr,
                                           nullptr, nullptr) == CE_None;
        // Closed before the result is tested, so a failed warp releases its targets too.
        GDALClose(imageTile);
        GDALClose(gridTile);
        if (!ok) {
            state.SkipWithError("warp failed");
            break;
        }
    }
    GDALClose(image);
    GDALClose(dem);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GdalTileWarp)->Unit(benchmark::kMicrosecond);

} // namespace
