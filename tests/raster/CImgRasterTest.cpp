/*
 * Checks how imagery tiles are cut from raster files and kept in a tile cache. The fixture writes
 * small GeoTIFF files, opens them through a file source and points the raster host at an SQLite
 * store in a temporary folder; the tests then ask for tiles by root, level, column and row. They
 * compare pixels with the formula that filled the file, with GDAL's own warp or with the cached
 * record. Roots are squares of 45 degrees, eight to a row from 180 degrees west and 90 north, and
 * every level halves the tile size.
 */
#include "raster/CImgRaster.h"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dataengine/Kelvoran.h"
#include "platform/text/Utf16.h"
#include "raster/CRasterVisitor.h"
#include "raster/FileRasterSource.h"
#include "raster/LRaster.h"
#include "raster/RasterHost.h"
#include "raster/RasterReprojector.h"
#include "raster/RasterTestData.h"
#include "support/TempFolder.h"

namespace {

using rastertest::MakeRaster;
using rastertest::RasterRecipe;

constexpr double kP = kLevelZeroPixelDegrees;

// The current window's data engine is the test's SQLite store.
class StoreHost final : public IRasterHost {
public:
    // Null stands for a window without a data engine: tiles are still made, but the layer gets id
    // 0 and nothing is cached.
    Kelvoran *engine = nullptr;
    uint8_t GetLanguage() const override { return 0; }
    Kelvoran *GetCurrentDataEngine() const override { return engine; }
};

// Rasters made by CreateInstance go back through DestroyInstance rather than a plain delete.
struct TileRasterDeleter {
    void operator()(CImgRaster *raster) const { CImgRaster::DestroyInstance(raster); }
};
using ImgRasterPtr = std::unique_ptr<CImgRaster, TileRasterDeleter>;

// Holds what a raster needs around it: the folder, the store, the host and the open sources. A
// test's own raster pointers die when its body ends, so they are gone before TearDown clears the
// host and releases the sources.
class CImgRasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        rastertest::EnsureGdal();
        long result = 0;
        KelvoranOpenOptions options;
        options.create = true;
        m_store =
            OpenKelvoran(platform::Utf8ToWide((m_folder / "cache.db").string()), options, result);
        ASSERT_NE(m_store, nullptr) << result;
        m_host.engine = m_store.get();
        // The host has to be in place before a test creates a raster, because the raster gets its
        // data engine through it.
        RasterHost::Set(&m_host);
    }
    void TearDown() override {
        // The host is a member of the fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        RasterHost::Set(nullptr);
        for (auto *source : m_sources)
            source->Release();
    }

    std::wstring Make(const std::string &name, const RasterRecipe &recipe) {
        EXPECT_TRUE(MakeRaster(m_folder / name, recipe)) << name;
        return platform::Utf8ToWide((m_folder / name).string());
    }

    // A raster handle of a file source (kept by the fixture).
    Raster::LRaster *Open(const std::wstring &path) {
        auto *source =
            Raster::FileRasterSource::CreateFileRasterSource(Raster::RasterSourceFile, path, L"");
        // Recorded at once so that TearDown releases the source; the tests use the returned handle
        // without owning it.
        m_sources.push_back(source);
        return source->OpenRaster();
    }

    // Bands count from 0. Numbers past the last band are clamped to it, so the defaults also serve
    // the one-band files.
    ImgRasterPtr Imagery(Raster::LRaster *raster, int32_t r = 0, int32_t g = 1, int32_t b = 2) {
        return ImgRasterPtr(CImgRaster::CreateInstance(raster, r, g, b));
    }

    // The record the cache holds for a tile; empty on a miss.
    std::vector<uint8_t> CachedRecord(const CImgRaster &raster, int root, int level, int x, int y) {
        FILEHANDLE handle;
        if (!m_store->getImageryData(handle, raster.GetImageryLayerId(), root, level, x, y) ||
            handle.empty())
            return {};
        // The 16 spare bytes let a record slightly longer than expected still unpack, so that a
        // test sees its true size. On input, length is the room available; uncompress replaces it
        // with the bytes written. Anything that fails to unpack reads as a miss.
        std::vector<uint8_t> record(CImgRaster::kRecordBytes + 16);
        uLongf length = record.size();
        if (uncompress(record.data(), &length, handle.data(), handle.length()) != Z_OK)
            return {};
        record.resize(length);
        return record;
    }

    // Declared before the store, so it is destroyed after it: the database is closed before its
    // folder goes away.
    test::ScopedHostModuleFolder m_folder;
    std::unique_ptr<Kelvoran> m_store;
    StoreHost m_host;
    std::vector<Raster::FileRasterSource *> m_sources;
};

int32_t EmptyCount(const std::vector<uint8_t> &record) {
    int32_t count = -1;
    // The count follows a single leading byte, so it is not aligned for an int32_t and has to be
    // copied out. The record must hold at least five bytes.
    std::memcpy(&count, record.data() + 1, 4);
    return count;
}

// A raster exactly covering one tile, one raster pixel per tile pixel:
// level 3, root 12 (lon 0, lat 45), tile (0, 0).
RasterRecipe TileAligned() {
    RasterRecipe recipe;
    recipe.width = 256;
    recipe.height = 256;
    // Level 3 halves the level-zero pixel three times, hence the 8: 256 pixels of kP / 8 span 45 /
    // 8 = 5.625 degrees, one tile.
    const double pixel = kP / 8;
    recipe.geoTransform = std::vector<double>{0, pixel, 0, 45, 0, -pixel};
    // Values run from 10 to 209 and so are never 0, which lets tests use 0 as no-data without
    // hitting a valid pixel.
    recipe.value = [](int band, int x, int y) { return 10 + (x + 2 * y + 40 * band) % 200; };
    return recipe;
}

TEST_F(CImgRasterTest, RootsTouchedOnlyAtTheirEdgesAreNotUsed) {
    RasterRecipe recipe;
    recipe.width = 360;
    recipe.height = 180;
    // 360 * 0.25 = 90 degrees eastwards from 0 and 180 * 0.25 = 45 degrees southwards from 45:
    // exactly roots 12 and 13. The roots around them share only an edge or a corner with the
    // raster and must stay unused.
    recipe.geoTransform = std::vector<double>{0, 0.25, 0, 45, 0, -0.25};
    ImgRasterPtr image = Imagery(Open(Make("quarter.tif", recipe)));
    ASSERT_NE(image, nullptr);
    std::vector<int> used;
    for (int root = 0; root < kRootCount; ++root)
        if (image->GetRootRegion(root).used)
            used.push_back(root);
    EXPECT_EQ(used, (std::vector<int>{12, 13}));
}

TEST_F(CImgRasterTest, RootFillingRasterCoversEveryTileOfItsLevels) {
    RasterRecipe recipe;
    recipe.width = 2048;
    recipe.height = 2048;
    recipe.bands = 1;
    // 2048 pixels of kP / 8 make 256 * kP = 45 degrees, the whole of root 12. The pixel size
    // matches level 3, which is therefore the finest level.
    recipe.geoTransform = std::vector<double>{0, kP / 8, 0, 45, 0, -kP / 8};
    ImgRasterPtr image = Imagery(Open(Make("root.tif", recipe)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetMaxLevel(), 3);
    struct Case {
        int level;
        // The end is exclusive and equals the number of tiles along one side, 2 to the power of
        // the level: 1, 2 and 8.
        int end;
    } cases[] = {{0, 1}, {1, 2}, {3, 8}};
    for (const Case &c : cases) {
        const auto &range = image->GetRootRegion(12).levels[c.level];
        EXPECT_TRUE(range.used);
        EXPECT_EQ(range.firstRow, 0);
        EXPECT_EQ(range.endRow, c.end);
        EXPECT_EQ(range.firstColumn, 0);
        EXPECT_EQ(range.endColumn, c.end);
    }
    EXPECT_FALSE(image->GetRootRegion(12).levels[4].used);
    EXPECT_TRUE(image->IsInRegions(12, 3, 7, 7));
    // Column 8 is the exclusive end of level 3, and root 13 begins where the raster stops. Root 32
    // is past the last of the 8 * 4 roots; it and level 19 must answer false rather than index
    // beyond the tables.
    EXPECT_FALSE(image->IsInRegions(12, 3, 8, 0));
    EXPECT_FALSE(image->IsInRegions(13, 0, 0, 0));
    EXPECT_FALSE(image->IsInRegions(32, 0, 0, 0));
    EXPECT_FALSE(image->IsInRegions(12, 19, 0, 0));
}

TEST_F(CImgRasterTest, AvailabilityBlobOfOneRootAndLevel) {
    // 57 pixels of the level-0 size from lon 10, lat 40: inside root 12.
    RasterRecipe recipe;
    recipe.width = 57;
    recipe.height = 57;
    recipe.bands = 1;
    recipe.geoTransform = std::vector<double>{10, kP, 0, 40, 0, -kP};
    ImgRasterPtr image = Imagery(Open(Make("small.tif", recipe)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetMaxLevel(), 0);
    int32_t length = 0;
    const uint8_t *blob = image->GetImgRegionBuf(length);
    // 10 bytes of head, 3 for root, level count and level, 20 for the five integers and 1 at the
    // end make 34.
    ASSERT_EQ(length, 34);
    const std::vector<uint8_t> head(blob, blob + 10);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xE9, 0x03, 0, 0, 2, 24, 0, 0, 0, 1}));
    EXPECT_EQ(blob[10], 12); // root
    EXPECT_EQ(blob[11], 1);  // levels
    EXPECT_EQ(blob[12], 0);  // level 0
    int32_t values[5];
    // The integers start at the odd offset 13, so they are copied out instead of being read in
    // place.
    std::memcpy(values, blob + 13, sizeof values);
    // One range; rows from 45 - 40 = 5 degrees (28 pixels) to 5 + 57 pixels,
    // columns from 10 degrees (56 pixels) to 113: all in tile 0.
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0); // first row
    EXPECT_EQ(values[2], 0); // first column
    EXPECT_EQ(values[3], 0); // last row (inclusive)
    EXPECT_EQ(values[4], 0); // last column (inclusive)
    EXPECT_EQ(blob[33], 0);

    // A raster covering no root still gives a well-formed blob.
    RasterRecipe outside = recipe;
    outside.geoTransform = std::vector<double>{0, 1, 0, 0, 0, -1};
    outside.wkt = rastertest::Utm33Wkt();
    ImgRasterPtr tiny = Imagery(Open(Make("tiny.tif", outside)));
    ASSERT_NE(tiny, nullptr);
    tiny->GetImgRegionBuf(length);
    EXPECT_GT(length, 0);
}

TEST_F(CImgRasterTest, EmptyTilesAreCachedAndStayEmpty) {
    RasterRecipe recipe = TileAligned();
    recipe.noData = {0.0, 0.0, 0.0};
    recipe.value = [](int, int, int) { return 0.0; };
    ImgRasterPtr image = Imagery(Open(Make("nodata.tif", recipe)));
    ASSERT_NE(image, nullptr);
    // The filler shows that an empty tile is really written as zeros and not just left alone.
    std::vector<uint8_t> tile(CImgRaster::kTileBytes, 0xAB);
    int32_t empty = 0;
    EXPECT_FALSE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    EXPECT_EQ(empty, kTilePixels);
    EXPECT_EQ(tile, std::vector<uint8_t>(CImgRaster::kTileBytes, 0));

    const std::vector<uint8_t> record = CachedRecord(*image, 12, 3, 0, 0);
    // One leading byte, four bytes of empty count and 256 * 256 * 4 = 262144 bytes of pixels.
    ASSERT_EQ(record.size(), 262149u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(EmptyCount(record), kTilePixels);

    // Reset so that the second request, made with the record already in the store, has to report
    // the empty count itself.
    empty = 0;
    EXPECT_FALSE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    EXPECT_EQ(empty, kTilePixels);
}

TEST_F(CImgRasterTest, PartlyEmptyTileKeepsItsAlpha) {
    RasterRecipe recipe = TileAligned();
    recipe.noData = {0.0, 0.0, 0.0};
    const auto inner = recipe.value;
    // A 10 x 10 block of no-data in the north-west corner empties exactly the
    // 100 pixels whose 2 x 2 neighbourhood reaches into it.
    recipe.value = [inner](int band, int x, int y) {
        return x < 10 && y < 10 ? 0 : inner(band, x, y);
    };
    ImgRasterPtr image = Imagery(Open(Make("partial.tif", recipe)));
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = 0;
    EXPECT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    // Output pixel (x, y) blends raster columns x and x + 1 with rows y and y + 1. Outputs 0 to 9
    // in each direction reach the block at 0 to 9, and output 10 starts beyond it: 10 * 10 = 100.
    EXPECT_EQ(empty, 100);
    EXPECT_EQ(tile[(9 * 256 + 9) * 4 + 3], 0);
    EXPECT_EQ(tile[(10 * 256 + 10) * 4 + 3], 255);
    // Pixel centres fall on raster pixel centres: the values come through.
    EXPECT_EQ(tile[(20 * 256 + 30) * 4 + 0], inner(0, 30, 20));
    EXPECT_EQ(tile[(20 * 256 + 30) * 4 + 2], inner(2, 30, 20));

    // Starts as the other value, so the result shows that the call set it: a tile with any empty
    // pixels here stays RGBA, because RGB could not carry its alpha.
    EOutRasterType type = OutRasterRGB;
    EXPECT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), type));
    EXPECT_EQ(type, OutRasterRGBA);
}

TEST_F(CImgRasterTest, FullTileIsRepackedToRgb) {
    RasterRecipe recipe = TileAligned();
    ImgRasterPtr image = Imagery(Open(Make("full.tif", recipe)));
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> tile(CImgRaster::kTileBytes, 0xAB);
    // Starts as RGBA so that the change to RGB is visible. With no empty pixel the alpha is
    // dropped and the tile is packed in place at three bytes a pixel.
    EOutRasterType type = OutRasterRGBA;
    EXPECT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), type));
    EXPECT_EQ(type, OutRasterRGB);
    for (int pixel : {0, 255, 256 * 100 + 7, kTilePixels - 1})
        for (int band = 0; band < 3; ++band)
            EXPECT_EQ(tile[pixel * 3 + band], recipe.value(band, pixel % 256, pixel / 256))
                << pixel << " " << band;
    // The packed pixels end at 65536 * 3 = 196608; the remaining quarter of the buffer must be
    // zeroed, not keep old bytes.
    EXPECT_EQ(std::vector<uint8_t>(tile.begin() + 196608, tile.end()),
              std::vector<uint8_t>(kTilePixels, 0));
}

TEST_F(CImgRasterTest, NewRasterOverARewrittenFileGetsTheCachedTile) {
    RasterRecipe recipe = TileAligned();
    const std::wstring path = Make("cached.tif", recipe);
    std::vector<uint8_t> first(CImgRaster::kTileBytes);
    int32_t empty = -1;
    {
        // The block destroys the first raster before the file is rewritten, so the second one can
        // get the old pixels only from the store.
        ImgRasterPtr image = Imagery(Open(path));
        ASSERT_TRUE(image->GetImageryData(12, 3, 0, 0, first.data(), empty));
    }
    // The cache key is made of path, bands and no-data values. None of them changes with the new
    // pixels, so the stored tile is returned although the file now holds 3 everywhere.
    recipe.value = [](int, int, int) { return 3.0; };
    Make("cached.tif", recipe);
    ImgRasterPtr again = Imagery(Open(path));
    std::vector<uint8_t> second(CImgRaster::kTileBytes);
    ASSERT_TRUE(again->GetImageryData(12, 3, 0, 0, second.data(), empty));
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(second, first);
}

TEST_F(CImgRasterTest, ReprojectedRasterBypassesTheCache) {
    RasterRecipe recipe;
    recipe.width = 200;
    recipe.height = 200;
    recipe.wkt = rastertest::Utm33Wkt();
    recipe.geoTransform = std::vector<double>{500000, 500, 0, 5000000, 0, -500};
    recipe.value = [](int band, int x, int y) { return 50 + band * 20 + (x + y) % 50; };
    ImgRasterPtr image = Imagery(Open(Make("utm.tif", recipe)));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->GetVisitor()->m_reproject);
    // UTM 33N 500 km / 5000 km is lon 15, lat 45.1: root 12 (lon 0..45, lat 0..45)
    // and root 4 above it. Level 2 tile of root 4 holding lon 15, lat 45.1.
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = 0;
    const int level = 2;
    const double size = 45.0 / 4;
    // 15.5 / 11.25 gives column 1 and 44.95 / 11.25 = 3.996 gives row 3, the lowest of root 4,
    // from 56.25 down to 45 degrees north. The raster reaches only just above 45, so it fills a
    // thin southern strip and the tile is partly empty.
    const int x = static_cast<int>((15.5 - 0.0) / size);
    const int y = static_cast<int>((90.0 - 45.05) / size);
    EXPECT_TRUE(image->GetImageryData(4, level, x, y, tile.data(), empty));
    EXPECT_GT(empty, 0);
    EXPECT_LT(empty, kTilePixels);
    EXPECT_TRUE(CachedRecord(*image, 4, level, x, y).empty());
}

// A project holds many layers never drawn: their working buffers are taken
// by the first tile, and a plain layer never takes the reprojection ones.
TEST_F(CImgRasterTest, WorkingBuffersWaitForTheFirstTile) {
    ImgRasterPtr image = Imagery(Open(Make("plain.tif", TileAligned())));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->WorkingBufferBytes(), 0u);
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = 0;
    ASSERT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    EXPECT_GT(image->WorkingBufferBytes(), 0u);
    // The limit is three doubles per tile pixel, 3 * 65536 * 8 = 1572864 bytes; a plain layer has
    // to stay below it.
    EXPECT_LT(image->WorkingBufferBytes(), 3 * size_t(kTilePixels) * sizeof(double));
}

// A transformation whose batch call fails outright.
class RefusingReprojector : public RasterReprojector {
public:
    // Leaves the coordinate arrays as they were, so the caller has nothing usable and must go by
    // the return value.
    bool Inverse(int, double *, double *, double *, int *) override { return false; }
};

// When the pixel centres cannot be transformed the caller gets an empty tile
// and false, never the bytes its buffer held before.
TEST_F(CImgRasterTest, FailedTransformationGivesAnEmptyTile) {
    RasterRecipe recipe;
    recipe.width = 200;
    recipe.height = 200;
    recipe.wkt = rastertest::Utm33Wkt();
    recipe.geoTransform = std::vector<double>{500000, 500, 0, 5000000, 0, -500};
    ImgRasterPtr image = Imagery(Open(Make("utm.tif", recipe)));
    ASSERT_NE(image, nullptr);
    // Swapped in after creation has succeeded with the real transformation, so the failure is met
    // by the tile request itself.
    image->GetVisitor()->SetReprojector(std::make_unique<RefusingReprojector>());
    std::vector<uint8_t> tile(CImgRaster::kTileBytes, 0xAB);
    int32_t empty = 0;
    const double size = 45.0 / 4;
    EXPECT_FALSE(image->GetImageryData(4, 2, static_cast<int>(15.5 / size),
                                       static_cast<int>((90.0 - 45.05) / size), tile.data(),
                                       empty));
    EXPECT_EQ(empty, kTilePixels);
    EXPECT_EQ(std::count(tile.begin(), tile.end(), 0), static_cast<long>(tile.size()));
}

TEST_F(CImgRasterTest, BilinearTileMatchesGdalWarpAwayFromTheBorder) {
    RasterRecipe recipe;
    recipe.width = 400;
    recipe.height = 300;
    recipe.geoTransform = std::vector<double>{9.993, 0.01, 0, 45.007, 0, -0.01};
    recipe.value = [](int band, int x, int y) {
        return 128 + 100 * std::sin(x / 23.0 + band) * std::cos(y / 17.0 - band);
    };
    const std::wstring path = Make("smooth.tif", recipe);
    ImgRasterPtr image = Imagery(Open(path));
    ASSERT_NE(image, nullptr);
    // Level 5 of root 12: tiles of 45/32 degrees, pixels of 0.0055 (finer
    // than the raster's 0.01, so GDAL's bilinear kernel is the plain one).
    const int level = 5;
    const double size = 45.0 / 32;
    // Column 8 starts at 8 * 1.40625 = 11.25 degrees. The raster spans 9.993 to 13.993 east and
    // 42.007 to 45.007 north, so the tile has data on every side.
    const int tx = 8, ty = 0; // lon 11.25..12.66, lat 45..43.59
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = 0;
    ASSERT_TRUE(image->GetImageryData(12, level, tx, ty, tile.data(), empty));
    EXPECT_EQ(empty, 0) << "the tile lies inside the raster";

    const double west = tx * size, north = 45.0 - ty * size;
    GDALDatasetH source = GDALOpen((m_folder / "smooth.tif").string().c_str(), GA_ReadOnly);
    ASSERT_NE(source, nullptr);
    char west_[32], south_[32], east_[32], north_[32];
    std::snprintf(west_, sizeof west_, "%.12f", west);
    std::snprintf(south_, sizeof south_, "%.12f", north - size);
    std::snprintf(east_, sizeof east_, "%.12f", west + size);
    std::snprintf(north_, sizeof north_, "%.12f", north);
    // GDAL takes the extent as west, south, east, north. With the size fixed at 256 by 256, its
    // output grid coincides with the tile's, and the result stays in memory.
    const char *arguments[] = {"-te", west_, south_,     east_, north_, "-ts",  "256",
                               "256", "-r",  "bilinear", "-of", "MEM",  nullptr};
    GDALWarpAppOptions *options = GDALWarpAppOptionsNew(const_cast<char **>(arguments), nullptr);
    int failed = 0;
    GDALDatasetH warped = GDALWarp("", nullptr, 1, &source, options, &failed);
    GDALWarpAppOptionsFree(options);
    ASSERT_NE(warped, nullptr);
    std::vector<uint8_t> expected(kTilePixels);
    int worst = 0;
    for (int band = 0; band < 3; ++band) {
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(warped, band + 1), GF_Read, 0, 0, 256, 256,
                               expected.data(), 256, 256, GDT_Byte, 0, 0),
                  CE_None);
        // Two pixels are skipped along each edge. The tile interleaves four bytes a pixel, while
        // the reference holds one band at a time.
        for (int j = 2; j < 254; ++j)
            for (int i = 2; i < 254; ++i)
                worst = std::max(worst,
                                 std::abs(tile[(j * 256 + i) * 4 + band] - expected[j * 256 + i]));
    }
    EXPECT_LE(worst, 2);
    GDALClose(warped);
    GDALClose(source);
}

TEST_F(CImgRasterTest, NoDataNeighbourInvalidatesOnlyItsChannel) {
    RasterRecipe recipe = TileAligned();
    // Band 0 (red) is 0 at raster pixel (50, 60); no band has a no-data value
    // in the file: the handle gives red one.
    const auto inner = recipe.value;
    recipe.value = [inner](int band, int x, int y) {
        return band == 0 && x == 50 && y == 60 ? 0 : inner(band, x, y);
    };
    Raster::LRaster *raster = Open(Make("channel.tif", recipe));
    // Set on the handle before the image is made from it, and for red alone, so green and blue
    // have no value to be rejected.
    raster->SetNodataValue(0, L"0");
    ImgRasterPtr image = Imagery(raster);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = 0;
    ASSERT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    EXPECT_EQ(empty, 0);
    // Output pixels (49..50, 59..60) have the no-data pixel among their four.
    for (int y : {59, 60})
        for (int x : {49, 50}) {
            const uint8_t *p = &tile[(y * 256 + x) * 4];
            // The spoiled channel becomes 0 while the others keep their values. The pixel stays
            // opaque and does not count as empty, unlike one whose three channels all meet
            // no-data.
            EXPECT_EQ(p[0], 0) << x << "," << y;
            EXPECT_EQ(p[1], inner(1, x, y));
            EXPECT_EQ(p[2], inner(2, x, y));
            EXPECT_EQ(p[3], 255);
        }
    // These blend columns 51 and 52, or rows 61 and 62, and so just miss the no-data pixel at (50,
    // 60).
    EXPECT_EQ(tile[(60 * 256 + 51) * 4], inner(0, 51, 60));
    EXPECT_EQ(tile[(61 * 256 + 50) * 4], inner(0, 50, 61));
}

TEST_F(CImgRasterTest, CacheKeyNamesBandsAndNoData) {
    RasterRecipe recipe;
    recipe.noData = {0.0, 0.0, 0.0};
    const std::wstring path = Make("key.tif", recipe);
    Raster::LRaster *raster = Open(path);
    // Everything that changes a tile's content apart from the pixels themselves goes into the key:
    // the path, the band of each channel and its no-data value with six decimals.
    EXPECT_EQ(CImgRaster::MakeCacheKey(*raster, 0, 1, 2),
              path + L"_R0_G1_B2_R0.000000_G0.000000_B0.000000");
    ImgRasterPtr image = Imagery(raster, 0, 1, 2);
    EXPECT_EQ(image->GetCacheKey(), path + L"_R0_G1_B2_R0.000000_G0.000000_B0.000000");
    EXPECT_GT(image->GetImageryLayerId(), 0);
    // The file's last band is 2, so each 5 becomes 2, and the key names the clamped bands rather
    // than those asked for.
    ImgRasterPtr clamped = Imagery(raster, 5, 5, 5);
    EXPECT_EQ(clamped->GetCacheKey(), path + L"_R2_G2_B2");
    EXPECT_EQ(clamped->GetRedBand(), 2);
}

TEST_F(CImgRasterTest, WithoutDataEngineTilesAreMadeButNotCached) {
    m_host.engine = nullptr;
    ImgRasterPtr image = Imagery(Open(Make("nocache.tif", TileAligned())));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetImageryLayerId(), 0);
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = -1;
    EXPECT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    EXPECT_EQ(empty, 0);
}

TEST_F(CImgRasterTest, ThrowingDataEngineIsACacheMiss) {
    ImgRasterPtr image = Imagery(Open(Make("faults.tif", TileAligned())));
    ASSERT_NE(image, nullptr);
    // Both directions fail: the lookup before the tile is made and the store after it. Neither
    // exception may reach the caller or cost it the tile.
    m_store->InjectFault(kelvoran::Operation::GetImageryData, kelvoran::Fault::Throw);
    m_store->InjectFault(kelvoran::Operation::UpdateImageryData, kelvoran::Fault::Throw);
    std::vector<uint8_t> tile(CImgRaster::kTileBytes);
    int32_t empty = -1;
    EXPECT_TRUE(image->GetImageryData(12, 3, 0, 0, tile.data(), empty));
    EXPECT_EQ(empty, 0);
    m_store->ClearFaults();
}

TEST_F(CImgRasterTest, OpenErrorsReachTheCaller) {
    Raster::LRaster handle(m_folder.WidePath() + L"/missing.tif", nullptr);
    // The error is thrown as a plain long. Catching it by hand lets the test compare the code, and
    // the line after the call fails the test if nothing was thrown.
    try {
        CImgRaster::CreateInstance(&handle, 0, 1, 2);
        ADD_FAILURE() << "no result code";
    } catch (long code) {
        EXPECT_EQ(code, kRasterOpenFailed);
    }
    // A null handle is answered with null instead of an exception.
    EXPECT_EQ(CImgRaster::CreateInstance(static_cast<Raster::LRaster *>(nullptr), 0, 1, 2),
              nullptr);
}

TEST_F(CImgRasterTest, GlobeImageAndAnyExtent) {
    RasterRecipe recipe;
    recipe.width = 64;
    recipe.height = 32;
    // Without georeferencing or a coordinate system, the image is stretched over the whole globe:
    // 360 / 64 = 180 / 32 = 5.625 degrees a pixel.
    recipe.geoTransform.reset();
    recipe.wkt.clear();
    recipe.value = [](int band, int x, int y) { return band == 0 ? x * 4 : band == 1 ? y * 8 : 77; };
    ImgRasterPtr globe(CImgRaster::CreateBaseGlobeImage(Make("world.tif", recipe)));
    ASSERT_NE(globe, nullptr);
    double west, north, east, south;
    ASSERT_TRUE(globe->GetExtent(west, north, east, south));
    EXPECT_EQ(west, -180.0);
    EXPECT_EQ(north, 90.0);
    EXPECT_EQ(east, 180.0);
    EXPECT_EQ(south, -90.0);
    for (int root = 0; root < kRootCount; ++root)
        EXPECT_TRUE(globe->GetRootRegion(root).used);

    // One pixel centred on lon -165, lat 75: inside image column 2, row 2
    // (image pixels are 5.625 degrees).
    std::vector<uint8_t> rgba(4);
    // The extent goes in as west, north, east, south. (-165 + 180) / 5.625 = 2.67 falls in column
    // 2, worth 2 * 4 = 8; the row is found likewise and gives 2 * 8 = 16.
    ASSERT_TRUE(globe->GetImage(-170, 80, -160, 70, 1, 1, rgba.data()));
    EXPECT_EQ(rgba[0], 8);
    EXPECT_EQ(rgba[1], 16);
    EXPECT_EQ(rgba[2], 77);
    EXPECT_EQ(rgba[3], 255);
    // Outside the raster: blank (255).
    std::vector<uint8_t> none(4, 0);
    // Longitude 200 is not wrapped round to -160. The call still succeeds, and all four bytes,
    // alpha included, become 255.
    ASSERT_TRUE(globe->GetImage(200, 10, 210, 0, 1, 1, none.data()));
    EXPECT_EQ(none, std::vector<uint8_t>(4, 255));
}

} // namespace
