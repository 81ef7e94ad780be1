// The terrain-build tool end to end: test-made GeoTIFFs in, a store out that
// the data engine registers and the tile cache reads.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TerrainStoreDouble.h"
#include "platform/dataengine/Kelvoran.h"
#include "support/TempFolder.h"
#include "terrain/TerrainTileCache.h"
#include "terrain/TilePyramid.h"

namespace {

// The test area is 2 degrees wide and 1 degree high, so the 200 x 100 height raster has pixels of
// 0.01 degree and the 400 x 200 image pixels of 0.005 degree.
constexpr double kWest = 10.0, kEast = 12.0, kSouth = 45.0, kNorth = 46.0;
// Degrees per radian: multiply to turn the pyramid's radians into degrees, divide to go back.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;
// Only a non-null value to connect under; no window is created for it here.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x55));

// Linear in both directions, so linear interpolation between samples gives the exact height back
// and the round trip can be held to 0.01. The south-west corner is 1000 + 100 + 225 = 1325, the
// north-east 1000 + 120 + 230 = 1350.
double Plane(double lon, double lat) {
    return 1000.0 + 10.0 * lon + 5.0 * lat;
}
// The image's ramps: red along longitude, green along latitude.
double Red(double lon) {
    return (lon - kWest) / (kEast - kWest) * 255.0;
}
double Green(double lat) {
    return (lat - kSouth) / (kNorth - kSouth) * 255.0;
}

// A GeoTIFF over the test area; `fill` gives the band values at a pixel
// centre. Without `georeferenced` it has neither transform nor system.
void WriteGeoTiff(const std::filesystem::path &path, int width, int height, int bands,
                  GDALDataType type, bool georeferenced,
                  const std::function<double(int band, double lon, double lat)> &fill) {
    // Drivers must be registered before the lookup below; repeating the call for each file does no
    // harm.
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset =
        GDALCreate(driver, path.string().c_str(), width, height, bands, type, nullptr);
    ASSERT_NE(nullptr, dataset);
    const double dx = (kEast - kWest) / width, dy = (kNorth - kSouth) / height;
    if (georeferenced) {
        // The origin is the outer corner of the north-west pixel, and the row step is negative
        // because rows run southwards.
        double transform[6] = {kWest, dx, 0.0, kNorth, 0.0, -dy};
        GDALSetGeoTransform(dataset, transform);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        char *wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        GDALSetProjection(dataset, wkt);
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
    }
    // One buffer serves each band in turn. It holds doubles whatever the file's type; GDALRasterIO
    // converts them on writing.
    std::vector<double> values(size_t(width) * height);
    for (int b = 1; b <= bands; ++b) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[size_t(y) * width + x] =
                    fill(b, kWest + (x + 0.5) * dx, kNorth - (y + 0.5) * dy);
        ASSERT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, width,
                                        height, values.data(), width, height, GDT_Float64, 0, 0));
    }
    // Closing flushes the raster to disk, which has to happen before another process opens it.
    GDALClose(dataset);
}

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs the tool through the shell with its error stream merged into its output, so one string
// holds progress and messages alike.
ToolRun RunTool(const std::string &arguments) {
    ToolRun run;
    const std::string command = std::string(ORBELUNE_TERRAIN_TOOL_PATH) + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got = 0;
    // Reading up to the end of the stream before pclose keeps a talkative tool from blocking on a
    // full pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit code and reports -1, the same as a pipe that never
    // opened.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class TerrainBuildTool : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share these input files and must not change them.
    static void SetUpTestSuite() {
        folder = new test::TempFolder();
        WriteGeoTiff(*folder / "dem.tif", 200, 100, 1, GDT_Float32, true,
                     [](int, double lon, double lat) { return Plane(lon, lat); });
        WriteGeoTiff(*folder / "image.tif", 400, 200, 3, GDT_Byte, true,
                     [](int band, double lon, double lat) {
                         return band == 1 ? Red(lon) : band == 2 ? Green(lat) : 128.0;
                     });
        WriteGeoTiff(*folder / "plain.tif", 20, 10, 1, GDT_Float32, false,
                     [](int, double, double) { return 1.0; });
        // Complex values are no heights.
        WriteGeoTiff(*folder / "complex.tif", 20, 10, 1, GDT_CFloat32, true,
                     [](int, double, double) { return 1.0; });
        // 46,000 x 46,000 samples declared in a file of a few hundred KB
        // (sparse tiles): reading it whole would ask for gigabytes.
        {
            // CSLSetNameValue may return a new list, hence the assignment back each time.
            char **options = nullptr;
            options = CSLSetNameValue(options, "TILED", "YES");
            options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
            options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
            GDALDatasetH huge = GDALCreate(GDALGetDriverByName("GTiff"),
                                           (*folder / "huge.tif").string().c_str(), 46000, 46000,
                                           1, GDT_Float32, options);
            CSLDestroy(options);
            ASSERT_NE(nullptr, huge);
            // 46,000 steps of 0.0001 degree cover 4.6 degrees each way. At four bytes a sample the
            // full raster would take about 8.5 GB.
            double transform[6] = {6.0, 1e-4, 0, 46.0, 0, -1e-4};
            GDALSetGeoTransform(huge, transform);
            OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
            OSRImportFromEPSG(srs, 4326);
            GDALSetSpatialRef(huge, srs);
            OSRDestroySpatialReference(srs);
            GDALClose(huge);
        }
        // The name ends in .tif, so only the content can tell the tool that this is no raster.
        std::FILE *text = std::fopen((*folder / "text.tif").string().c_str(), "w");
        std::fputs("not a raster", text);
        std::fclose(text);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::string Path(const std::string &name) { return (*folder / name).string(); }

    // Static because the suite's set-up runs without a fixture object, and each test gets a
    // fixture of its own.
    static test::TempFolder *folder;
};

test::TempFolder *TerrainBuildTool::folder = nullptr;

TEST_F(TerrainBuildTool, RoundTripThroughTheStoreAndTheTileCache) {
    const ToolRun run = RunTool("--dem " + Path("dem.tif") + " --image " + Path("image.tif") +
                                " --out " + Path("area.terrain") + " --levels 3-7 --password s3");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("100%"));

    long code = 0;
    auto store = OpenKelvoran((*folder / "area.terrain").wstring(), {}, code);
    ASSERT_NE(nullptr, store) << std::hex << code;
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"area.terrain", L"wrong", code));
    EXPECT_EQ(kelvoran::kWrongPassword, code);
    TERRAININFO *info = store->registerTerrainLayer(L"area.terrain", L"s3", code);
    ASSERT_NE(nullptr, info) << std::hex << code;
    // The extent is the DEM's, in degrees.
    ASSERT_TRUE(info->hasExtent);
    EXPECT_NEAR(kWest, info->extent.west, 1e-6);
    EXPECT_NEAR(kNorth, info->extent.north, 1e-6);
    EXPECT_NEAR(kEast, info->extent.east, 1e-6);
    EXPECT_NEAR(kSouth, info->extent.south, 1e-6);

    // Locals are destroyed in reverse order: the cache goes first, then the engine scope, the
    // counter and last the store they read from.
    test::TerrainStoreDouble counter(store.get());
    test::ScopedTerrainDataEngine engine(&counter);
    TerrainTileCache cache;
    ASSERT_TRUE(cache.SetUp());
    cache.Connect(kWindow, *info);
    cache.SetDOMLayer(0);

    // A fixed seed repeats the same draws on each run, so a failing tile can be found again.
    std::mt19937 random(23);
    int checked = 0;
    for (int attempt = 0; attempt < 10000 && checked < 50; ++attempt) {
        // Gives levels 3 to 7, exactly those the tool was told to build.
        const int level = 3 + int(random() % 5);
        const int64_t id = PyrIDFromCoord(
            (kWest + (kEast - kWest) * (random() % 1000) / 1000.0) / kDegrees,
            (kSouth + (kNorth - kSouth) * (random() % 1000) / 1000.0) / kDegrees, level);
        const GeoRect rect = GetRect(tile_pyramid::TileIdRoot(id), level, tile_pyramid::TileIdX(id),
                                     tile_pyramid::TileIdY(id));
        const double west = rect.west * kDegrees, east = rect.east * kDegrees;
        const double south = rect.south * kDegrees, north = rect.north * kDegrees;
        // A tile of level 5 spans 45 / 32 = 1.4 degrees, more than the area's height, so only
        // levels 6 and 7 can pass. Few tiles fit, and one drawn again counts again.
        if (west < kWest || east > kEast || south < kSouth || north > kNorth)
            continue; // only tiles the rasters cover whole
        ++checked;
        SCOPED_TRACE(id);
        SCachedDEM *dem = nullptr;
        ASSERT_TRUE(cache.FindDEM(id, dem));
        // Height samples sit on the tile's edges: column 0 is the west edge, column 16 the east
        // edge, and row 0 the north edge.
        for (int r = 0; r < 17; ++r)
            for (int c = 0; c < 17; ++c)
                ASSERT_NEAR(Plane(west + (east - west) * c / 16, north - (north - south) * r / 16),
                            dem->heights[r * 17 + c], 0.01);
        // The tile comes back with its lock held, so it is left once the heights have been read.
        dem->lock.Leave();
        SCachedDOM *dom = nullptr;
        ASSERT_TRUE(cache.FindDOM(id, dom));
        // Checks a 6 x 6 scatter of pixels, among them the last column, 255.
        for (int r = 3; r < 256; r += 50)
            for (int c = 5; c < 256; c += 50) {
                const uint8_t *p = dom->pixels + (size_t(r) * 256 + c) * 4;
                // Unlike heights, image pixels are compared at their centres, hence the half-pixel
                // offset and the division by 256.
                const double lon = west + (east - west) * (c + 0.5) / 256;
                const double lat = north - (north - south) * (r + 0.5) / 256;
                ASSERT_NEAR(Red(lon), p[0], 2.0);
                // Green climbs 255 per degree, or about 1.3 per source pixel, so a tolerance of 2
                // leaves room for rounding and resampling but not for a shift of two pixels.
                ASSERT_NEAR(Green(lat), p[1], 2.0);
                ASSERT_NEAR(128, p[2], 2.0);
                ASSERT_EQ(255, p[3]);
            }
        dom->lock.Leave();
    }
    // Fails if the attempts ran out before 50 tiles had been compared.
    EXPECT_EQ(50, checked);

    const int before = counter.Fetches();
    SCachedDOM *dom = nullptr;
    // Level 5 was built, but 20 E lies outside the extent: the lookup must fail without a single
    // fetch from the store.
    EXPECT_FALSE(cache.FindDOM(PyrIDFromCoord(20.0 / kDegrees, 45.5 / kDegrees, 5), dom));
    EXPECT_EQ(before, counter.Fetches());
}

TEST_F(TerrainBuildTool, BadInputGivesOneMessageAndNoTerrain) {
    struct Case {
        const char *name;
        std::string arguments;
        const char *message;
    };
    const std::string dem = " --dem " + Path("dem.tif");
    const std::string out = " --out " + Path("bad.terrain");
    const Case cases[] = {
        {"missing file", " --dem " + Path("none.tif") + out, "cannot read"},
        {"not a raster", " --dem " + Path("text.tif") + out, "cannot read"},
        {"no georeferencing", " --dem " + Path("plain.tif") + out, "no georeferencing"},
        {"no band", " --dem " + Path("complex.tif") + out, "no usable band"},
        {"image without georeferencing", dem + " --image " + Path("plain.tif") + out,
         "no georeferencing"},
        {"level above 18", dem + out + " --levels 19", "0-18"},
        {"levels reversed", dem + out + " --levels 5-3", "0-18"},
        {"more samples than are read", " --dem " + Path("huge.tif") + out, "at most"},
        {"image of more samples than are read", dem + " --image " + Path("huge.tif") + out,
         "at most"},
        {"unwritable output", dem + " --out " + Path("no/such/folder/x.terrain"), "cannot write"},
        {"output is a folder", dem + " --out " + folder->Path().string(), "cannot write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases about levels therefore pass the option twice, and must still be refused
        // for the first one.
        const ToolRun run = RunTool(c.arguments + " --levels 2");
        // A run that never started also has a non-zero status; it is the message below that shows
        // the tool itself refused.
        EXPECT_NE(0, run.status);
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << run.output;
        // Neither the output nor its partial file may remain. Most cases share this name, so a
        // file left by one would also fail the cases after it.
        EXPECT_FALSE(std::filesystem::exists(*folder / "bad.terrain"));
        EXPECT_FALSE(std::filesystem::exists(*folder / "bad.terrain.partial"));
    }
}

} // namespace
